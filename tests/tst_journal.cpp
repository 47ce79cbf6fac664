#include "commandrunner.h"
#include "journal.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

namespace {
QStringList g_messages;

void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages << message;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}
} // namespace

// The journal a service engineer reads after a failed or interrupted update.
class tst_Journal : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void commandOutcomesAreJournaled_data();
    void commandOutcomesAreJournaled();
    void powerCutLeftoversAreSkipped();
    void largeJournalIsRotated();
    void unwritableJournalNeverStopsTheWork();

private:
    QTemporaryDir m_dir;
    QString m_path;
};

void tst_Journal::init()
{
    QVERIFY(m_dir.isValid());
    m_path = m_dir.filePath(QStringLiteral("update_check.journal"));
    QFile::remove(m_path);
    QFile::remove(m_path + QStringLiteral(".1"));
    g_messages.clear();
    qInstallMessageHandler(captureMessage);
}

void tst_Journal::commandOutcomesAreJournaled_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("withOutput");
    QTest::newRow("success") << QStringList{"/bin/sh", "-c", "echo fine"} << "exit"
                             << "exitCode" << 0 << false;
    QTest::newRow("failure") << QStringList{"/bin/sh", "-c", "echo broken; exit 100"} << "exit"
                             << "exitCode" << 100 << true;
    QTest::newRow("signal") << QStringList{"/bin/sh", "-c", "echo dying; kill -9 $$"} << "signal"
                            << "signal" << 9 << true;
    QTest::newRow("not started") << QStringList{"/no/such/program", "a b"} << "not started" << QString() << 0
                                 << true;
}

void tst_Journal::commandOutcomesAreJournaled()
{
    QFETCH(QStringList, command);
    QFETCH(QString, outcome);
    QFETCH(QString, field);
    QFETCH(int, value);
    QFETCH(bool, withOutput);
    Journal::open(m_path);

    const CommandOutcome ran = CommandRunner::run(command);

    const QList<QJsonObject> events = Journal::readEvents(m_path);
    QCOMPARE(events.size(), 1);
    const QJsonObject event = events.first();
    QCOMPARE(event.value("event"), QJsonValue("command"));
    QCOMPARE(event.value("command").toArray(), QJsonArray::fromStringList(command));
    QCOMPARE(event.value("outcome"), QJsonValue(outcome));
    if (!field.isEmpty())
        QCOMPARE(event.value(field), QJsonValue(value));
    QCOMPARE(event.contains("output"), withOutput);
    QVERIFY(event.value("durationMs").isDouble());
    QVERIFY(!event.value("time").toString().isEmpty());
    QCOMPARE(ran.succeeded(), !withOutput);
    if (withOutput && ran.started)
        QVERIFY(event.value("output").toString().endsWith("\n"));
}

void tst_Journal::powerCutLeftoversAreSkipped()
{
    // A whole line, NUL bytes where the file system had not written the data yet, a line cut off.
    writeAll(m_path, QByteArray(R"({"event":"log","text":"Start checking...","time":"t"})") + '\n' +
                         QByteArray(32, '\0') + R"({"event":"log","text":"Copy Li)");
    Journal::open(m_path);
    Journal::record(QStringLiteral("log"), {{QStringLiteral("text"), QStringLiteral("after the cut")}});

    const QList<QJsonObject> events = Journal::readEvents(m_path);

    QCOMPARE(events.size(), 2);
    QCOMPARE(events.at(0).value("text"), QJsonValue("Start checking..."));
    QCOMPARE(events.at(1).value("text"), QJsonValue("after the cut"));
}

void tst_Journal::largeJournalIsRotated()
{
    const QByteArray line = R"({"event":"log","text":"old","time":"t"})"
                            "\n";
    writeAll(m_path, line.repeated(int(Journal::kRotateAtBytes / line.size()) + 1));
    writeAll(m_path + QStringLiteral(".1"), "oldest\n");
    const QByteArray before = readAll(m_path);

    Journal::open(m_path);
    Journal::record(QStringLiteral("log"), {{QStringLiteral("text"), QStringLiteral("new")}});

    QCOMPARE(readAll(m_path + QStringLiteral(".1")), before);
    QCOMPARE(Journal::readEvents(m_path).size(), 1);

    // A journal under the limit is appended to.
    Journal::open(m_path);
    Journal::record(QStringLiteral("log"), {{QStringLiteral("text"), QStringLiteral("newer")}});
    QCOMPARE(Journal::readEvents(m_path).size(), 2);
}

void tst_Journal::unwritableJournalNeverStopsTheWork()
{
    const QString folder = m_dir.filePath(QStringLiteral("read-only"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    Journal::open(folder + QStringLiteral("/update_check.journal"));

    Journal::record(QStringLiteral("log"), {{QStringLiteral("text"), QStringLiteral("one")}});
    const CommandOutcome ran = CommandRunner::run({QStringLiteral("true")});
    Journal::flushToDisk();

    QVERIFY(ran.succeeded());
    QVERIFY(!QFile::exists(folder + QStringLiteral("/update_check.journal")));
    QCOMPARE(g_messages.filter(QStringLiteral("Journal")).size(), 1);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QTEST_GUILESS_MAIN(tst_Journal)
#include "tst_journal.moc"
