#pragma once

#include "progressplan.h"
#include "sandboxrun.h"
#include "statefile.h"
#include "steps.h"
#include "updatepaths.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <optional>

// The helpers the preview runs the tool with: the sandbox, the recording sudo and the tool itself.
struct Helpers
{
    QString sandbox;
    QString fakeSudo;
    QString tool;
};

struct StateChange
{
    QString file;
    QString key;       // a dotted path into the object: "Kernel.NeedUpdate"
    QJsonValue before; // undefined when the key was not there
    QJsonValue after;
};

struct Start
{
    enum class Ending
    {
        Reboot,
        HandOver,
        StaysOpen,
        NotStarted,
        Exit
    };

    int number = 0;
    // What the start was to do, by the tool's plan from the state files it found: the legacy preparation,
    // or the due sections with their command counts, as the progress line shows them on the board.
    bool legacyPreparation = false;
    QList<PlannedStep> plannedSteps;
    Ending ending = Ending::Exit;
    int exitCode = 0;     // for Exit
    bool crashed = false; // for Exit: ended by a signal
    int limitSeconds = 0; // for StaysOpen and NotStarted: the bound that passed
    QStringList logLines;
    // What the start's journal says of its sections: those it did, those it failed and those it left for a
    // later start without trying them (told only when the journal has its summary), and each failure as the
    // window showed it, with the section it came from (empty for the legacy preparation's steps).
    bool summarized = false;
    QStringList doneSections;
    QStringList failedSections;
    QStringList leftSections;
    struct Failure
    {
        QString text;
        QString section;
    };
    QList<Failure> failures;
    QList<QStringList> commands; // as run, "sudo" first
    QList<StateChange> changes;
    bool journaled = false;           // the tool journaled anything at all
    QList<QJsonObject> journalEvents; // kept only for a board that keeps its journal
    QString debugOutput;
};

// A simulated board holding a private copy of the payload as its application folder, seen by the tool
// as /usr/local/Pellavo beside the result file, as on the board. Every start of the tool runs inside the
// sandbox in auto mode; the recording sudo ends the tool at a reboot as a real one would.
class BoardRun
{
public:
    struct Limits
    {
        // A start still running this long after the tool's last sign of life (a journal event or a
        // command) stays open on the board.
        int idleSeconds = 0;
        // The sandbox's set-up and the tool's start-up up to its first sign of life; on a busy machine
        // they alone take seconds.
        int startSeconds = 0;
    };

    // How far a start has come while it runs: the commands the tool ran of those its plan counts, bursts
    // of syncs and the reboot left out.
    struct Progress
    {
        int start = 0;
        int commandsRun = 0;
        int commandsPlanned = 0;
    };
    using ProgressListener = std::function<void(const Progress &)>;

    // A command of the tool as the recording sudo logs it, "sudo" first.
    static QStringList asRecorded(const Command &command);
    // Whether the tool runs the command as part of its ending or in bursts, beside the steps it plans.
    static bool repeatsByDesign(const QStringList &recorded);

    BoardRun(const Helpers &helpers, const Limits &limits);

    // The temporary folder that holds the simulated board.
    QString rootDir() const { return m_root.path(); }
    // Checks that the sandbox can start here at all; the reason when it cannot.
    QString sandboxProblem() const;
    // Puts the payload, the tool and the result file in place (none: the board has none); the reason when
    // that failed.
    QString prepare(const QString &payloadDir, const std::optional<QByteArray> &resultFile);
    // Each start of the tool is reported to `listener` while it runs, a few times a second.
    void setProgressListener(const ProgressListener &listener) { m_progressListener = listener; }
    // Each start's dialog on the display that DISPLAY names, as a person at the board sees it, instead of
    // on the offscreen platform.
    void setShowsWindow(bool showsWindow) { m_showsWindow = showsWindow; }
    // Each start keeps its journal's events whole (for the verbose report); otherwise only what the report
    // makes of them, since a large payload journals megabytes a start.
    void setKeepsJournal(bool keepsJournal) { m_keepsJournal = keepsJournal; }
    Start runStart(int number);
    // The sections the board's configuration still calls for, for a board from `fromVersion`.
    QStringList sectionsStillDue(const std::optional<QVersionNumber> &fromVersion) const;

private:
    QString devicePath(const QString &name) const;
    QString pellavoDir() const;
    QString sudoRulesPath() const;
    QString journalPath() const;
    StateFile::Reading readingOf(const QString &name) const;
    QJsonObject readState(const QString &name) const;
    void planStart(Start &start) const;
    bool makeEmptySystem() const;
    void writeSudoRules() const;
    SandboxRun::Outcome runTool(const QString &sudoLog, const Start &start) const;
    std::function<void()> progressReporter(const QString &sudoLog, const Start &start) const;

    Helpers m_helpers;
    Limits m_limits;
    // Where the tool finds its files on the board, the folder its desktop entry starts it from.
    const UpdatePaths m_board;
    QTemporaryDir m_root;
    ProgressListener m_progressListener;
    bool m_showsWindow = false;
    bool m_keepsJournal = false;
};
