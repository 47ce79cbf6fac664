#pragma once

#include "finding.h"

#include <QList>
#include <QString>

// Every check the preview makes, by the stable code of its findings: what a pipeline's rules list shows.
struct FindingCode
{
    QString code;
    Finding::Severity severity; // the usual one; some checks say less where less is at stake
    QString description;        // one sentence: what the check finds and what follows on the board
};

// Every code the preview gives, as the release engineer's guide's table of findings explains them (the
// documents' test holds the table to this list).
const QList<FindingCode> &findingCodes();

// The description of `code`; the code itself for one not in the table.
QString describeCode(const QString &code);
