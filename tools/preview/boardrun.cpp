#include "boardrun.h"

#include "journal.h"
#include "toolactivity.h"
#include "updateplan.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>

const QString BoardRun::kAppDir = QStringLiteral("/usr/local/Pellavo");

namespace {

constexpr int kPollMs = 20;
constexpr int kProbeTimeoutMs = 120000;
// The camera application is started in the background, so its call may be recorded after the tool ended:
// on a busy machine, seconds after. Waited for only when the tool's journal says it handed over.
constexpr int kLaunchRecordWaitMs = 30000;
const QString kJournalName = QStringLiteral("update_check.journal");

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// The calls the recording sudo logged, one JSON array of its arguments a line, each with "sudo" put back.
QList<QStringList> readSudoLog(const QString &path)
{
    QList<QStringList> commands;
    for (const QByteArray &line : readAll(path).split('\n')) {
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (!document.isArray())
            continue;
        QStringList command{QStringLiteral("sudo")};
        for (const QJsonValue &argument : document.array())
            command << argument.toString();
        commands << command;
    }
    return commands;
}

// Nested objects become dotted keys, so a change inside a section shows as that one value.
void flatten(const QJsonObject &object, const QString &prefix, QMap<QString, QJsonValue> &values)
{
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
    QStringList keys = beforeValues.keys() + afterValues.keys();
    keys.sort();
    keys.removeDuplicates();
    QList<StateChange> changes;
    for (const QString &key : keys) {
        const QJsonValue old = beforeValues.value(key, QJsonValue::Undefined);
        const QJsonValue now = afterValues.value(key, QJsonValue::Undefined);
        if (old != now)
            changes << StateChange{file, key, old, now};
    }
    return changes;
}

QProcessEnvironment sandboxEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("FAKE_SUDO_LOG"));
    environment.remove(QStringLiteral("FAKE_SUDO_RULES"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

QStringList launchCommand()
{
    return {QStringLiteral("sudo"), BoardRun::kAppDir + QStringLiteral("/Tarvex"), QStringLiteral("-r"),
            QStringLiteral("1")};
}

bool saysItHandedOver(const QList<QJsonObject> &events)
{
    return std::any_of(events.begin(), events.end(), [](const QJsonObject &event) {
        return event.value(QStringLiteral("event")) == QLatin1String("handover") &&
               event.value(QStringLiteral("to")) == QLatin1String("camera application");
    });
}

QStringList rebootCommand()
{
    return {QStringLiteral("sudo"), QStringLiteral("reboot"), QStringLiteral("-nf")};
}

} // namespace

BoardRun::BoardRun(const Helpers &helpers, const Limits &limits) : m_helpers(helpers), m_limits(limits) {}

QString BoardRun::devicePath(const QString &name) const
{
    return m_root.filePath(name);
}

QString BoardRun::pellavoDir() const
{
    return devicePath(QStringLiteral("pellavo"));
}

QString BoardRun::sandboxProblem() const
{
    QProcess probe;
    probe.setProcessEnvironment(sandboxEnvironment());
    probe.setStandardInputFile(QProcess::nullDevice());
    probe.start(QStringLiteral("bash"), {m_helpers.sandbox, QStringLiteral("--root"), QStringLiteral("auto"),
                                         QStringLiteral("--fake-sudo"), m_helpers.fakeSudo,
                                         QStringLiteral("--"), QStringLiteral("true")});
    if (!probe.waitForFinished(kProbeTimeoutMs)) {
        probe.kill();
        probe.waitForFinished();
        return QStringLiteral("the sandbox did not start: %1").arg(probe.errorString());
    }
    if (probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
        return QString();
    const QString reason = QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
    return reason.isEmpty() ? QStringLiteral("the sandbox failed with status %1").arg(probe.exitCode())
                            : reason;
}

QString BoardRun::prepare(const QString &payloadDir, const QByteArray &resultFile)
{
    if (!m_root.isValid())
        return QStringLiteral("no temporary folder: %1").arg(m_root.errorString());
    QDir(m_root.path()).mkpath(QStringLiteral("pellavo"));
    // cp keeps what Qt would not: names that are not UTF-8, links as links, modes.
    QProcess copy;
    copy.setProcessChannelMode(QProcess::MergedChannels);
    copy.start(QStringLiteral("cp"),
               {QStringLiteral("-a"), QStringLiteral("--"), payloadDir + QStringLiteral("/."), pellavoDir()});
    if (!copy.waitForFinished(-1) || copy.exitStatus() != QProcess::NormalExit || copy.exitCode() != 0)
        return QStringLiteral("cannot copy the payload: %1")
            .arg(QString::fromLocal8Bit(copy.readAll()).trimmed());

    const QString tool = pellavoDir() + QStringLiteral("/update_check");
    QFile::remove(tool);
    QFile::remove(pellavoDir() + QLatin1Char('/') + kJournalName);
    if (!QFile::copy(m_helpers.tool, tool))
        return QStringLiteral("cannot copy the tool from %1").arg(m_helpers.tool);
    if (!writeAll(pellavoDir() + QLatin1Char('/') + PayloadFiles::kResult, resultFile))
        return QStringLiteral("cannot write the result file");
    writeSudoRules();
    return QString();
}

void BoardRun::writeSudoRules() const
{
    // The reboot ends the tool as on the board, and the legacy preparation's configuration copy is really
    // made, inside the sandbox, since the next start runs by it. Nothing else is performed.
    const QJsonArray rules{
        QJsonObject{{"match", QJsonArray{"reboot"}}, {"endCaller", true}},
        QJsonObject{
            {"match", QJsonArray{"cp", "-rf", kAppDir + QLatin1Char('/') + PayloadFiles::kLegacyVariant,
                                 kAppDir + QLatin1Char('/') + PayloadFiles::kConfig}},
            {"perform", true}},
    };
    writeAll(devicePath(QStringLiteral("sudo-rules.json")), QJsonDocument(rules).toJson());
}

QJsonObject BoardRun::readState(const QString &name) const
{
    return QJsonDocument::fromJson(readAll(pellavoDir() + QLatin1Char('/') + name)).object();
}

Start::Ending BoardRun::waitForToolEnd(QProcess &process, const QString &sudoLog) const
{
    const QString journal = pellavoDir() + QLatin1Char('/') + kJournalName;
    ToolActivity activity({journal, sudoLog}, m_limits.startSeconds * 1000LL, m_limits.idleSeconds * 1000LL);
    qint64 printed = 0;
    while (!process.waitForFinished(kPollMs)) {
        const bool printedMore = process.bytesAvailable() != printed;
        printed = process.bytesAvailable();
        const ToolActivity::State state = activity.poll(printedMore);
        if (state == ToolActivity::State::Idle || state == ToolActivity::State::NotStarted) {
            process.kill();
            process.waitForFinished();
            return state == ToolActivity::State::Idle ? Start::Ending::StaysOpen : Start::Ending::NotStarted;
        }
    }
    return Start::Ending::Exit;
}

Start BoardRun::runStart(int number)
{
    Start start;
    start.number = number;
    const QJsonObject resultBefore = readState(PayloadFiles::kResult);
    const QJsonObject configBefore = readState(PayloadFiles::kConfig);
    const QString journal = pellavoDir() + QLatin1Char('/') + kJournalName;
    const qsizetype eventsBefore = Journal::readEvents(journal).size();
    const QString sudoLog = devicePath(QStringLiteral("sudo-%1.log").arg(number));

    QProcessEnvironment environment = sandboxEnvironment();
    environment.insert(QStringLiteral("FAKE_SUDO_LOG"), sudoLog);
    environment.insert(QStringLiteral("FAKE_SUDO_RULES"), devicePath(QStringLiteral("sudo-rules.json")));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("bash"),
                  {m_helpers.sandbox, QStringLiteral("--root"), m_root.path(), QStringLiteral("--fake-sudo"),
                   m_helpers.fakeSudo, QStringLiteral("--"), kAppDir + QStringLiteral("/update_check"),
                   QStringLiteral("-r"), QStringLiteral("1")});
    const Start::Ending waited = waitForToolEnd(process, sudoLog);
    const bool ended = waited == Start::Ending::Exit;
    start.debugOutput = QString::fromLocal8Bit(process.readAll());

    const bool exitedNormally = ended && process.exitStatus() == QProcess::NormalExit;
    start.journalEvents = Journal::readEvents(journal).mid(eventsBefore);
    start.commands = readSudoLog(sudoLog);
    QElapsedTimer launchWait;
    launchWait.start();
    while (exitedNormally && saysItHandedOver(start.journalEvents) &&
           !start.commands.contains(launchCommand()) && launchWait.elapsed() < kLaunchRecordWaitMs) {
        QThread::msleep(kPollMs);
        start.commands = readSudoLog(sudoLog);
    }

    if (!ended) {
        start.ending = waited;
        start.limitSeconds =
            waited == Start::Ending::StaysOpen ? m_limits.idleSeconds : m_limits.startSeconds;
    } else if (start.commands.contains(rebootCommand()))
        start.ending = Start::Ending::Reboot;
    else if (exitedNormally && start.commands.contains(launchCommand()))
        start.ending = Start::Ending::HandOver;
    start.exitCode = process.exitCode();
    start.crashed = ended && !exitedNormally;

    start.changes = changesOf(PayloadFiles::kResult, resultBefore, readState(PayloadFiles::kResult));
    start.changes += changesOf(PayloadFiles::kConfig, configBefore, readState(PayloadFiles::kConfig));
    for (const QJsonObject &event : std::as_const(start.journalEvents)) {
        if (event.value(QStringLiteral("event")) == QLatin1String("log"))
            start.logLines << event.value(QStringLiteral("text")).toString();
    }
    return start;
}
