#pragma once

#include "finding.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// What the tool will make of a payload and a result file, by the tool's own plan of a start: which way the
// first start takes and which configuration sections are due. The payload checks look only at the files
// that these steps use.
struct UpdatePlan
{
    bool downloaded = true;
    bool legacyPreparation = false;
    QString configFile;      // the configuration the sections are read from, relative to the payload
    QStringList dueSections; // in the tool's order
    Findings findings;       // versions that cannot be compared, sections marked due that are not
};

UpdatePlan planUpdate(const QJsonObject &result, const QString &payloadDir);
