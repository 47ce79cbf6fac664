#include "boardrun.h"

#include "commandline.h"
#include "journal.h"
#include "plan.h"
#include "resultfile.h"
#include "statefile.h"
#include "updateconfig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>

#include <memory>
#include <sys/stat.h>

namespace {

constexpr int kPollMs = 20;
constexpr int kProgressReadMs = 250;
// The camera application is started in the background, so its call may be recorded after the tool ended:
// on a busy machine, seconds after. Waited for only when the tool's journal says it handed over.
constexpr int kLaunchRecordWaitMs = 30000;

// The board's own system folders that the tool reads, kept in the simulated board by the tool's
// overrides: an empty board, so that nothing of this machine (its dpkg and a lock on it, its /boot, its
// libraries) decides what the preview shows.
struct SystemFolder
{
    // The environment variable that points the tool at the folder; runTool() sets it to the
    // absolute path.
    const char *variable;
    QString path; // within the board's folder
};

const QList<SystemFolder> &systemFolders()
{
    static const QList<SystemFolder> folders{
        {"UPDATE_CHECK_BOOT_DIR", QStringLiteral("board/boot")},
        {"UPDATE_CHECK_DPKG_ADMIN_DIR", QStringLiteral("board/var/lib/dpkg")},
        {"UPDATE_CHECK_SYSTEM_ROOT", QStringLiteral("board")},
    };
    return folders;
}

// The calls the recording sudo logged, each with "sudo" put back.
QList<QStringList> readRecordedCommands(const QString &path)
{
    QList<QStringList> commands;
    for (const QStringList &arguments : SandboxRun::readSudoLog(path))
        commands << QStringList{QStringLiteral("sudo")} + arguments;
    return commands;
}

// Nested objects become dotted keys, so a change inside a section shows as that one value.
void flatten(const QJsonObject &object, const QString &prefix, QMap<QString, QJsonValue> &values)
{
    // An array stays one value, so a change to one element shows the whole array. An empty nested
    // object adds no key at all.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = prefix + it.key();
        if (it.value().isObject())
            flatten(it.value().toObject(), key + QLatin1Char('.'), values);
        else
            values.insert(key, it.value());
    }
}

QList<StateChange> changesOf(const QString &file, const QJsonObject &before, const QJsonObject &after)
{
    QMap<QString, QJsonValue> beforeValues;
    QMap<QString, QJsonValue> afterValues;
    flatten(before, QString(), beforeValues);
    flatten(after, QString(), afterValues);
    // A key present on both sides appears twice in the joined list, and without removing the
    // duplicate its change would be reported twice.
    QStringList keys = beforeValues.keys() + afterValues.keys();
    keys.sort();
    keys.removeDuplicates();
    QList<StateChange> changes;
    for (const QString &key : keys) {
        // Undefined as the default keeps a missing key apart from one whose value is JSON null, so
        // adding or removing a null still counts as a change.
        const QJsonValue old = beforeValues.value(key, QJsonValue::Undefined);
        const QJsonValue now = afterValues.value(key, QJsonValue::Undefined);
        if (old != now)
            changes << StateChange{file, key, old, now};
    }
    return changes;
}

bool handsOver(const QJsonObject &event)
{
    const std::optional<JournalEvent::Handover> handover =
        JournalEvent::fromJson<JournalEvent::Handover>(event);
    return handover && handover->to == JournalEvent::HandoverTo::CameraApplication;
}

// The log lines, the failures and the sections' summary, as the tool journaled them.
void noteWhatTheEventSays(Start &start, const QJsonObject &event)
{
    if (const auto line = JournalEvent::fromJson<JournalEvent::Log>(event)) {
        start.logLines << line->text;
    } else if (const auto failure = JournalEvent::fromJson<JournalEvent::Failure>(event)) {
        start.failures << Start::Failure{failure->text, failure->section.value_or(QString())};
    } else if (const auto summary = JournalEvent::fromJson<JournalEvent::SectionsSummary>(event)) {
        start.summarized = true;
        start.doneSections = summary->done;
        start.failedSections = summary->failed;
        start.leftSections = summary->left;
    }
}

// Where the journal ended before a start. The tool moves a journal grown large aside (to ".1") as it
// opens it, so a start's events may follow that mark in the older file and then fill a new one.
struct JournalMark
{
    qint64 size = 0;
    ino_t inode = 0; // 0: there was no journal
};

std::optional<struct stat> regularFileStatus(const QString &path)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return status;
}

JournalMark journalMark(const QString &path)
{
    const std::optional<struct stat> status = regularFileStatus(path);
    return status ? JournalMark{status->st_size, status->st_ino} : JournalMark{};
}

// The events of the journal at `path` from byte `from`, a line at a time: a start of a large payload
// journals megabytes, which as a whole document would take ten times that. NUL bytes and lines that do
// not parse (a power cut's) are passed over, as the tool's reader does.
void readEventsFrom(const QString &path, qint64 from, const std::function<void(const QJsonObject &)> &use)
{
    QFile file(path);
    if (!regularFileStatus(path) || !file.open(QIODevice::ReadOnly) || !file.seek(from))
        return;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        line.replace('\0', QByteArray());
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error == QJsonParseError::NoError && document.isObject())
            use(document.object());
    }
}

// Every event journaled since `mark`, in order.
void readEventsSince(const QString &path, const JournalMark &mark,
                     const std::function<void(const QJsonObject &)> &use)
{
    const std::optional<struct stat> now = regularFileStatus(path);
    const bool sameFile = mark.inode != 0 && now && now->st_ino == mark.inode && now->st_size >= mark.size;
    if (sameFile) {
        readEventsFrom(path, mark.size, use);
        return;
    }
    const QString older = path + QStringLiteral(".1");
    const std::optional<struct stat> moved = regularFileStatus(older);
    if (mark.inode != 0 && moved && moved->st_ino == mark.inode)
        readEventsFrom(older, mark.size, use);
    readEventsFrom(path, 0, use);
}

} // namespace

QStringList BoardRun::asRecorded(const Command &command)
{
    return QStringList{QStringLiteral("sudo")} + command.sudoArguments();
}

BoardRun::BoardRun(const Helpers &helpers, const Limits &limits) : m_helpers(helpers), m_limits(limits) {}

QString BoardRun::devicePath(const QString &name) const
{
    return m_root.filePath(name);
}

QString BoardRun::pellavoDir() const
{
    return SandboxRun::pellavoDir(m_root.path());
}

QString BoardRun::sandboxProblem() const
{
    return SandboxRun::problem(m_helpers.sandbox, m_helpers.fakeSudo);
}

QString BoardRun::prepare(const QString &payloadDir, const std::optional<QByteArray> &resultFile)
{
    if (!m_root.isValid())
        return QStringLiteral("no temporary folder: %1").arg(m_root.errorString());
    QDir().mkpath(pellavoDir());
    // cp keeps what Qt would not: names that are not UTF-8, links as links, modes.
    QProcess copy;
    copy.setProcessChannelMode(QProcess::MergedChannels);
    copy.start(QStringLiteral("cp"),
               {QStringLiteral("-a"), QStringLiteral("--"), payloadDir + QStringLiteral("/."), pellavoDir()});
    if (!copy.waitForFinished(-1) || copy.exitStatus() != QProcess::NormalExit || copy.exitCode() != 0)
        return QStringLiteral("cannot copy the payload: %1")
            .arg(QString::fromLocal8Bit(copy.readAll()).trimmed());

    const QString tool = pellavoDir() + QLatin1Char('/') + kProgramName;
    QFile::remove(tool);
    QFile::remove(journalPath());
    if (!QFile::copy(m_helpers.tool, tool))
        return QStringLiteral("cannot copy the tool from %1").arg(m_helpers.tool);
    const QString resultPath = pellavoDir() + QLatin1Char('/') + ResultFile::kFileName;
    QFile::remove(resultPath);
    if (resultFile && !SandboxRun::writeFile(resultPath, *resultFile))
        return QStringLiteral("cannot write the result file");
    if (!makeEmptySystem())
        return QStringLiteral("cannot make the board's system folders in %1").arg(m_root.path());
    writeSudoRules();
    return QString();
}

// dpkg's records as on a board with its journal folder empty: nothing half-done to complete first.
bool BoardRun::makeEmptySystem() const
{
    for (const SystemFolder &folder : systemFolders()) {
        if (!QDir().mkpath(devicePath(folder.path)))
            return false;
    }
    return QDir().mkpath(devicePath(QStringLiteral("board/var/lib/dpkg/updates"))) &&
           SandboxRun::writeFile(devicePath(QStringLiteral("board/var/lib/dpkg/status")), QByteArray());
}

void BoardRun::writeSudoRules() const
{
    // The reboot ends the tool as on the board, and the legacy preparation's configuration is really
    // installed, inside the sandbox, since the next start runs by it. Nothing else is performed.
    QJsonArray rules{
        QJsonObject{{"match", QJsonArray::fromStringList(Steps::reboot().sudoArguments())},
                    {"endCaller", true}},
    };
    for (const Command &command :
         Steps::installConfigVariant(m_board.applicationDir, m_board.configFile()).commands)
        rules << QJsonObject{{"match", QJsonArray::fromStringList(command.sudoArguments())},
                             {"perform", true}};
    SandboxRun::writeFile(sudoRulesPath(), QJsonDocument(rules).toJson());
}

// As the tool reads it: a power cut's NUL bytes after the object are passed over.
StateFile::Reading BoardRun::readingOf(const QString &name) const
{
    return StateFile::read(pellavoDir() + QLatin1Char('/') + name);
}

QJsonObject BoardRun::readState(const QString &name) const
{
    return readingOf(name).object;
}

QString BoardRun::sudoRulesPath() const
{
    return devicePath(QStringLiteral("sudo-rules.json"));
}

QString BoardRun::journalPath() const
{
    return Journal::pathBeside(pellavoDir() + QLatin1Char('/') + ResultFile::kFileName);
}

bool BoardRun::repeatsByDesign(const QStringList &recorded)
{
    return recorded == asRecorded(Steps::sync()) || recorded == asRecorded(Steps::reboot());
}

SandboxRun::Outcome BoardRun::runTool(const QString &sudoLog, const Start &start) const
{
    SandboxRun::Launch launch;
    launch.sandbox = m_helpers.sandbox;
    launch.fakeSudo = m_helpers.fakeSudo;
    launch.root = m_root.path();
    launch.command =
        QStringList{m_board.applicationDir + QLatin1Char('/') + kProgramName} + autoModeArguments();
    launch.environment = SandboxRun::environment(sudoLog, sudoRulesPath());
    if (m_showsWindow)
        launch.environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (const SystemFolder &folder : systemFolders())
        launch.environment.insert(QString::fromLatin1(folder.variable), devicePath(folder.path));
    launch.watchedFiles = {journalPath(), sudoLog};
    launch.startLimitMs = m_limits.startSeconds * 1000LL;
    launch.idleLimitMs = m_limits.idleSeconds * 1000LL;
    launch.endsWithCaller = true;
    if (m_progressListener)
        launch.whileRunning = progressReporter(sudoLog, start);
    return SandboxRun::run(launch);
}

// The recording sudo's log is read again only when it has grown, and at most a few times a second.
std::function<void()> BoardRun::progressReporter(const QString &sudoLog, const Start &start) const
{
    // The lambda keeps its own copy of this, so a call that finds the log unchanged reports the
    // last count again.
    Progress progress;
    progress.start = start.number;
    for (const PlannedStep &step : start.plannedSteps)
        progress.commandsPlanned += step.commands;
    // The timer and the size are shared so that copies of the returned function throttle together.
    // The size starts at -1, which no file has, so the first call reads the log even when it is
    // empty.
    auto sinceRead = std::make_shared<QElapsedTimer>();
    auto logSize = std::make_shared<qint64>(-1);
    return [this, sudoLog, progress, sinceRead, logSize]() mutable {
        // The timer is not valid until its first start, which lets the first call through at once.
        if (sinceRead->isValid() && !sinceRead->hasExpired(kProgressReadMs))
            return;
        sinceRead->start();
        const qint64 size = QFileInfo(sudoLog).size();
        if (size != *logSize) {
            *logSize = size;
            // The count is taken afresh over the whole log. A log holding one sync, one
            // installation and the reboot gives 1, in line with a plan that leaves out syncs and
            // the reboot.
            const QList<QStringList> recorded = SandboxRun::readSudoLog(sudoLog);
            progress.commandsRun =
                int(std::count_if(recorded.begin(), recorded.end(), [](const QStringList &command) {
                    return !repeatsByDesign(QStringList{QStringLiteral("sudo")} + command);
                }));
        }
        m_progressListener(progress);
    };
}

void BoardRun::planStart(Start &start) const
{
    const StateFile::Reading result = readingOf(ResultFile::kFileName);
    // The tool runs nothing but the camera application for a damaged result file.
    if (result.kind == StateFile::Reading::Kind::Damaged ||
        result.kind == StateFile::Reading::Kind::Unreadable)
        return;
    const StateFile::Reading config = readingOf(UpdateConfig::kFileName);
    UpdatePaths paths;
    paths.applicationDir = pellavoDir();
    const StartPlan plan = ::planStart(result.object, result.kind == StateFile::Reading::Kind::Object,
                                       UpdateConfig::fromJson(config.object), paths, true);
    start.legacyPreparation = plan.legacyPreparation;
    if (plan.legacyPreparation)
        return;
    start.plannedSteps = plan.progressSteps();
}

QStringList BoardRun::sectionsStillDue(const std::optional<QVersionNumber> &fromVersion) const
{
    QStringList due;
    // Read anew at each call, so the answer reflects what the starts so far have written.
    const UpdateConfig config = UpdateConfig::fromJson(readState(UpdateConfig::kFileName));
    for (const StartPlan::Section &section : planSections(config, fromVersion)) {
        if (section.due())
            due << sectionName(section.id);
    }
    return due;
}

Start BoardRun::runStart(int number)
{
    Start start;
    start.number = number;
    planStart(start);
    const QJsonObject resultBefore = readState(ResultFile::kFileName);
    const QJsonObject configBefore = readState(UpdateConfig::kFileName);
    const JournalMark journalBefore = journalMark(journalPath());
    const QString sudoLog = devicePath(QStringLiteral("sudo-%1.log").arg(number));

    const SandboxRun::Outcome run = runTool(sudoLog, start);
    const bool ended = run.ending == SandboxRun::Outcome::Ending::Exited;
    start.debugOutput = run.output;

    const bool exitedNormally = ended && run.exitStatus == QProcess::NormalExit;
    bool handedOver = false;
    readEventsSince(journalPath(), journalBefore, [this, &start, &handedOver](const QJsonObject &event) {
        start.journaled = true;
        handedOver = handedOver || handsOver(event);
        noteWhatTheEventSays(start, event);
        if (m_keepsJournal)
            start.journalEvents << event;
    });
    start.commands = readRecordedCommands(sudoLog);
    QElapsedTimer launchWait;
    launchWait.start();
    const QStringList launch = asRecorded(Steps::launchCameraApplication(m_board.applicationDir));
    while (exitedNormally && handedOver && !start.commands.contains(launch) &&
           launchWait.elapsed() < kLaunchRecordWaitMs) {
        QThread::msleep(kPollMs);
        start.commands = readRecordedCommands(sudoLog);
    }

    if (run.ending == SandboxRun::Outcome::Ending::Idle) {
        start.ending = Start::Ending::StaysOpen;
        start.limitSeconds = m_limits.idleSeconds;
    } else if (!ended) {
        start.ending = Start::Ending::NotStarted;
        start.limitSeconds = m_limits.startSeconds;
    } else if (start.commands.contains(asRecorded(Steps::reboot())))
        start.ending = Start::Ending::Reboot;
    else if (exitedNormally && start.commands.contains(launch))
        start.ending = Start::Ending::HandOver;
    start.exitCode = run.exitCode;
    start.crashed = ended && !exitedNormally;

    start.changes = changesOf(ResultFile::kFileName, resultBefore, readState(ResultFile::kFileName));
    start.changes += changesOf(UpdateConfig::kFileName, configBefore, readState(UpdateConfig::kFileName));
    return start;
}
