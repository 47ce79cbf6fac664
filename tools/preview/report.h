#pragma once

#include "boardrun.h"
#include "finding.h"
#include "runchecks.h"
#include "updateplan.h"

#include <QJsonObject>

// Everything the preview learnt about a payload.
struct Preview
{
    QString payloadDir;
    QJsonObject resultFile; // as the board starts with it
    UpdatePlan plan;
    QList<Start> starts;
    Verdict verdict;
    Findings findings;

    int count(Finding::Severity severity) const;
};

QString textReport(const Preview &preview);
QJsonObject jsonReport(const Preview &preview);
