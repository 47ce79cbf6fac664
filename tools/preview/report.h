#pragma once

#include "boardrun.h"
#include "finding.h"
#include "options.h"
#include "runchecks.h"
#include "updateplan.h"

#include <QElapsedTimer>
#include <QJsonObject>

// The JSON document's shape; raised whenever a field changes meaning or goes.
constexpr int kJsonSchemaVersion = 3;

// Everything the preview learnt about a payload.
struct Preview
{
    QString payloadDir;
    StartingResult result; // as the board starts with it
    UpdatePlan plan;
    QList<Start> starts;
    Verdict verdict;
    Findings findings;

    // The findings that count: of their own, and not accepted in the baseline.
    int count(Finding::Severity severity) const;
    int acceptedCount() const;
};

// Tells the engineer what the preview finds while it works: the findings as they are made, each start as
// it ends, and the verdict at the end. The JSON document comes whole at the end.
class Report
{
public:
    Report(OutputFormat format, bool verbose, bool failOnWarning);

    void begin(const Preview &preview);
    void found(const Findings &findings);
    // A live line on a terminal's standard error while a start runs, rewritten in place; startEnded
    // replaces it.
    void progress(const BoardRun::Progress &progress);
    void startEnded(const Start &start);
    void finish(const Preview &preview);

private:
    QString findingLine(const Finding &finding) const;

    OutputFormat m_format;
    bool m_wholeDocument; // one document at the end (JSON, SARIF, JUnit) rather than lines as they come
    bool m_verbose;
    bool m_failOnWarning;
    QString m_payloadDir;
    QString m_resultOrigin;
    QString m_liveLine; // as last drawn; empty when none is on the terminal
    int m_liveStart = 0;
    QElapsedTimer m_liveSince;
};

QJsonObject jsonReport(const Preview &preview, bool verbose);
