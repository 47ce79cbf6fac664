#include "commandrunner.h"
#include "simulateddevice.h"
#include "starvationwatch.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

using namespace DeviceCommands;

// What the tool's commands are started with and what becomes of what they print, on the simulated device:
// the commands speak one known language whatever the board's, and a flood of output stays bounded.
class tst_CommandRunner : public QObject
{
    Q_OBJECT

private slots:
    void commandsSpeakEnglishOnAGermanBoard_data();
    void commandsSpeakEnglishOnAGermanBoard();
    void floodOfOutputKeptBounded_data();
    void floodOfOutputKeptBounded();
    void firstMomentsOfADetachedStartKeepTheLoopRunning();
};

namespace {

const QStringList kLanguageVariables{"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};
const QString kLibrary = QStringLiteral("liba.so.1");
const QString kEnglishFailure =
    QStringLiteral("cp: cannot stat '/missing/liba.so.1': No such file or directory");
const QString kGermanFailure = QStringLiteral("cp: der Aufruf von stat für '/missing/liba.so.1' ist nicht "
                                              "möglich: Datei oder Verzeichnis nicht gefunden");

QJsonObject configWithDue(const QString &section)
{
    return {{section, QJsonObject{{"NeedUpdate", true}, {"BeforeVersion", "1.1.6"}}}};
}

QJsonObject downloadedFrom(const QString &version)
{
    return {{"OTADownloaded", true}, {"FromVersion", version}};
}

// The fake sudo's records of the calls' language variables, each {"arguments": [...], "LANG": ...}.
QList<QJsonObject> recordedEnvironments(const QString &path)
{
    QFile file(path);
    QList<QJsonObject> records;
    if (!file.open(QIODevice::ReadOnly))
        return records;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            records << QJsonDocument::fromJson(line).object();
    }
    return records;
}

QStringList argumentsOf(const QJsonObject &record)
{
    QStringList arguments;
    for (const QJsonValue &argument : record.value("arguments").toArray())
        arguments << argument.toString();
    return arguments;
}

// The board's value of each language variable, as a row sets it: "NAME=value", or "NAME=" for none.
QMap<QString, QString> boardsLanguage(const QStringList &environment)
{
    QMap<QString, QString> values;
    for (const QString &assignment : environment) {
        const QString value = assignment.section('=', 1);
        if (!value.isEmpty())
            values.insert(assignment.section('=', 0, 0), value);
    }
    return values;
}

QJsonObject failureOf(const SimulatedDevice &device, const QStringList &command)
{
    for (const QJsonObject &event : eventsNamed(device, "failure")) {
        if (sudoArgumentsOf(event) == command)
            return event;
    }
    return {};
}

QJsonObject commandEventOf(const SimulatedDevice &device, const QStringList &command)
{
    for (const QJsonObject &event : eventsNamed(device, "command")) {
        if (sudoArgumentsOf(event) == command)
            return event;
    }
    return {};
}

} // namespace

void tst_CommandRunner::commandsSpeakEnglishOnAGermanBoard_data()
{
    QTest::addColumn<QStringList>("environment"); // the board's language variables, "NAME=" for none

    QTest::newRow("LANG") << QStringList{"LC_ALL=", "LC_MESSAGES=", "LANG=de_DE.UTF-8", "LANGUAGE="};
    QTest::newRow("LC_ALL") << QStringList{"LC_ALL=de_DE.UTF-8", "LC_MESSAGES=", "LANG=C", "LANGUAGE="};
    QTest::newRow("LANGUAGE beside LANG")
        << QStringList{"LC_ALL=", "LC_MESSAGES=", "LANG=de_DE.UTF-8", "LANGUAGE=de:en"};
}

// A board in German whose library copy fails as a cp that speaks its environment's language would: the
// copy, like every command the tool waits for, runs in the C locale, so the failure is read for its reason
// and recorded in English. The camera application, which the person at the camera reads, runs in the
// board's language. (tst_flows shows the reason in the German window.)
void tst_CommandRunner::commandsSpeakEnglishOnAGermanBoard()
{
    QFETCH(QStringList, environment);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    for (const QString &assignment : environment) {
        const QString name = assignment.section('=', 0, 0);
        const QString value = assignment.section('=', 1);
        if (value.isEmpty())
            device.removeEnvironmentValue(name);
        else
            device.setEnvironmentValue(name, value);
    }
    device.writeAppFile("Lib/" + kLibrary, "library");
    device.writeConfig(configWithDue("Lib"));
    device.writeResultFile(downloadedFrom("1.1.1"));
    const QString environments = device.rootPath() + "/environments.jsonl";
    const QStringList copy = copyLib(device.appDir() + "/Lib/" + kLibrary);
    const QStringList launch = launchApp(device.appDir());
    device.setSudoRules({rule(copy, {{"stderrByLanguage", QJsonObject{{"de", kGermanFailure + "\n"},
                                                                      {"C", kEnglishFailure + "\n"}}},
                                     {"exit", 1},
                                     {"recordEnvironment", environments}}),
                         rebootEndsTool(), rule({}, {{"recordEnvironment", environments}})});

    const SimulatedDevice::Run run = device.run({"-r", "1"});

    QVERIFY2(run.started, qPrintable(run.debugOutput));
    const QJsonObject failure = failureOf(device, copy);
    QVERIFY2(!failure.isEmpty(), qPrintable(run.debugOutput));
    QCOMPARE(failure.value("lastOutputLine").toString(), kEnglishFailure);
    QCOMPARE(failure.value("what").toString(), "copying the library " + kLibrary);
    const QJsonArray failedItems = device.readResultFile().value("FailedItems").toArray();
    QVERIFY2(QJsonDocument(failedItems).toJson().contains(kEnglishFailure.toUtf8()),
             QJsonDocument(failedItems).toJson().constData());

    QTRY_VERIFY(device.commands().contains(launch));
    const QList<QJsonObject> records = recordedEnvironments(environments);
    QStringList commandsSeen;
    bool launchSeen = false;
    for (const QJsonObject &record : records) {
        const QStringList arguments = argumentsOf(record);
        if (arguments == launch) {
            launchSeen = true;
            const QMap<QString, QString> board = boardsLanguage(environment);
            for (const QString &name : kLanguageVariables)
                QCOMPARE(record.value(name).toString(), board.value(name));
            continue;
        }
        commandsSeen << arguments.join(' ');
        QVERIFY2(record.value("LC_ALL") == QJsonValue("C.UTF-8"), qPrintable(arguments.join(' ')));
        QVERIFY2(!record.contains("LANGUAGE"), qPrintable(arguments.join(' ')));
    }
    QVERIFY(launchSeen);
    QVERIFY2(commandsSeen.contains(copy.join(' ')), qPrintable(commandsSeen.join('\n')));
    QVERIFY2(commandsSeen.contains(sync().join(' ')), qPrintable(commandsSeen.join('\n')));
}

void tst_CommandRunner::floodOfOutputKeptBounded_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("payloadFile");

    // The window looks at each read of a library copy's output; a driver copy's only the runner reads.
    QTest::newRow("library copy, on the window's process") << "Lib"
                                                           << "Lib/liba.so.1";
    QTest::newRow("driver copy, on the runner's own") << "Driver"
                                                      << "Driver/a.ko";
}

// A copy that prints 50 MiB and then fails: the tool's standard error holds its beginning and its end and
// a line that says how much was left out, each byte at most once; the journal keeps the real end of it.
void tst_CommandRunner::floodOfOutputKeptBounded()
{
    QFETCH(QString, section);
    QFETCH(QString, payloadFile);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    device.writeAppFile(payloadFile, "payload");
    device.writeConfig(configWithDue(section));
    device.writeResultFile(downloadedFrom("1.1.1"));
    const QString file = device.appDir() + "/" + payloadFile;
    const QStringList copy = section == "Lib" ? copyLib(file) : copyDriver(file);
    const QByteArray floodLine = QByteArray(63, 'x') + '\n';
    const int floodLines = 50 * 1024 * 1024 / floodLine.size();
    const QString lastLine = QStringLiteral("the real end of the output");
    device.setSudoRules({rule(copy, {{"stdoutRepeated", QJsonObject{{"text", QString::fromLatin1(floodLine)},
                                                                    {"times", floodLines}}},
                                     {"stdout", lastLine + "\n"},
                                     {"exit", 1}}),
                         rebootEndsTool()});

    const SimulatedDevice::Run run = device.run({"-r", "1"});

    QVERIFY2(run.started, qPrintable(run.debugOutput.left(4096)));
    const QJsonObject failure = failureOf(device, copy);
    QVERIFY2(!failure.isEmpty(), qPrintable(run.debugOutput.left(4096)));
    QCOMPARE(failure.value("lastOutputLine").toString(), lastLine);
    const QString journaledOutput = commandEventOf(device, copy).value("output").toString();
    QVERIFY2(journaledOutput.endsWith(floodLine + lastLine + "\n"), qPrintable(journaledOutput.right(200)));

    const QByteArray standardError = run.standardError.toUtf8();
    QVERIFY2(standardError.size() < 64 * 1024, qPrintable(QString::number(standardError.size())));
    const QRegularExpression leftOut(
        QStringLiteral("update_check: (\\d+) bytes of the output left out, of: (sudo cp [^\n]*)\n"));
    const QRegularExpressionMatch said = leftOut.match(run.standardError);
    QVERIFY2(said.hasMatch(), qPrintable(run.standardError.right(8192)));
    QVERIFY2(said.captured(2).contains(file), qPrintable(said.captured(0)));
    const qint64 printed = qint64(floodLines) * floodLine.size() + lastLine.size() + 1;
    const qint64 dropped = said.captured(1).toLongLong();
    QVERIFY2(dropped > printed - 16 * 1024 && dropped < printed, qPrintable(said.captured(0)));
    // The end comes after the line, once.
    QCOMPARE(run.standardError.count(lastLine), 1);
    QVERIFY(run.standardError.indexOf(lastLine) > said.capturedStart());
    const QByteArray flood = floodLine.chopped(1);
    const qsizetype floodLinesShown = standardError.count(flood);
    const qsizetype mostShown =
        (CommandRunner::kShownBeginningBytes + CommandRunner::kOutputTailBytes) / floodLine.size() + 1;
    QVERIFY2(floodLinesShown > 10 && floodLinesShown <= mostShown,
             qPrintable(QString::number(floodLinesShown)));
    const bool looked = section == "Lib";
    QCOMPARE(run.standardError.contains("slot_ProcessReadOutput  read: \"" + flood), looked);
}

// The camera application is watched for its first moments while the window shows the start's outcome: the
// watch waits in the event loop, so a timer of the GUI thread (as the window's drawing) keeps firing. A gap
// of over 100 ms counts only where a thread beside it was not held up too, so that a busy machine does not
// fail the test; a watch that sleeps on the thread leaves one gap as long as the watch.
void tst_CommandRunner::firstMomentsOfADetachedStartKeepTheLoopRunning()
{
    StarvationWatch starvation;
    QList<qint64> ticks;
    QTimer frame;
    frame.setTimerType(Qt::PreciseTimer);
    QObject::connect(&frame, &QTimer::timeout, [&] { ticks << starvation.now(); });
    frame.start(10);
    const qint64 watchStarted = starvation.now();
    const CommandOutcome outcome =
        CommandRunner::startDetached({QStringLiteral("sleep"), QStringLiteral("5")}, {}, 1000);
    const qint64 watchEnded = starvation.now();
    frame.stop();

    QVERIFY(outcome.started);
    QVERIFY2(outcome.detached, qPrintable(outcome.status()));
    QVERIFY2(watchEnded - watchStarted >= 1000, qPrintable(QString::number(watchEnded - watchStarted)));
    ticks.prepend(watchStarted);
    ticks.append(watchEnded);
    qint64 longest = 0;
    const QStringList gaps = starvation.unexplainedGaps(ticks, watchStarted, 100, longest);
    qInfo() << "frames during the watch:" << ticks.size() - 2 << "longest gap:" << longest << "ms";
    QVERIFY2(gaps.isEmpty(), qPrintable("the event loop stood still: " + gaps.join(", ")));
}

QTEST_GUILESS_MAIN(tst_CommandRunner)
#include "tst_commandrunner.moc"
