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

// One way through the plan in a run over several versions: the versions it stands for, and the board run
// from the first of them.
struct PathPreview
{
    QStringList versions;
    StartingResult result;
    UpdatePlan plan;
    QList<Start> starts;
    Verdict verdict;
};

// Everything the preview learnt about a payload.
struct Preview
{
    QString payloadDir;
    StartingResult result; // as the board starts with it
    UpdatePlan plan;
    QList<Start> starts;
    Verdict verdict;
    // In a run over several versions, each way through the plan, in place of the one above; the findings
    // say for which versions they hold.
    QList<PathPreview> paths;
    Findings findings;

    bool coversSeveralVersions() const { return !paths.isEmpty(); }
    // "hands over to the camera application after 3 starts; ...", or for several versions each path's.
    QString verdictText() const;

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
    void progress(const BoardRun::Progress &progress, const QStringList &versions = {});
    // `versions` names the path the start belongs to in a run over several versions; empty otherwise.
    void startEnded(const Start &start, const QStringList &versions = {});
    void finish(const Preview &preview);

private:
    QString findingLine(const Finding &finding) const;
    void beginPaths(const Preview &preview);
    void finishPaths(const Preview &preview);

    OutputFormat m_format;
    bool m_wholeDocument; // one document at the end (JSON, SARIF, JUnit) rather than lines as they come
    bool m_verbose;
    bool m_failOnWarning;
    QString m_payloadDir;
    QString m_resultOrigin;
    QStringList m_everyVersion; // in a run over several versions, all of them
    QString m_liveLine;         // as last drawn; empty when none is on the terminal
    QString m_liveStart;        // the path and start the live line is about
    QElapsedTimer m_liveSince;
};

QJsonObject jsonReport(const Preview &preview, bool verbose);
