#include "fixturefiles.h"
#include "shardedtest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace {

QByteArray libDue()
{
    QJsonObject config;
    for (const char *section : {"Kernel", "AutoRun", "Apt_Get", "Driver", "Lib"})
        config.insert(section,
                      QJsonObject{{"NeedUpdate", QString(section) == "Lib"}, {"BeforeVersion", "1.1.5"}});
    return QJsonDocument(config).toJson();
}

QByteArray sampleLibrary()
{
    QFile file(QStringLiteral(SAMPLE_PAYLOAD_DIR "/Lib/librockchip_mpp.so.0"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no sample library in %s", SAMPLE_PAYLOAD_DIR);
    return file.readAll();
}

// What the tool did with the Lib section on the simulated board, by its journal: "done", "failed", or
// "not run" (it ran no section at all).
QString libOutcome(const QJsonObject &report)
{
    QString outcome = QStringLiteral("not run");
    for (const QJsonValue &start : report.value("starts").toArray()) {
        for (const QJsonValue &value : start.toObject().value("journal").toArray()) {
            const QJsonObject event = value.toObject();
            if (event.value("event") == QLatin1String("sectionEnded") &&
                event.value("section") == QLatin1String("Lib"))
                outcome =
                    event.value("succeeded").toBool() ? QStringLiteral("done") : QStringLiteral("failed");
        }
    }
    return outcome;
}

// The preview's errors, each "code file".
QStringList errorsOf(const QJsonObject &report)
{
    QStringList errors;
    for (const QJsonValue &value : report.value("findings").toArray()) {
        const QJsonObject finding = value.toObject();
        if (finding.value("severity") == QLatin1String("error") && !finding.contains("echoOf"))
            errors << finding.value("code").toString() + ' ' + finding.value("file").toString();
    }
    errors.sort();
    return errors;
}

} // namespace

using Change = std::function<void(const QString &payloadDir)>;
Q_DECLARE_METATYPE(Change)

// The preview reads a payload as the tool does: the configuration by the tool's own reading of state
// files, the Lib folder by the tool's own listing. What it calls an error of the payload is what makes the
// tool's run of it, on the simulated board, fail; what it lets pass the tool runs through.
class tst_PreviewAgrees : public QObject
{
    Q_OBJECT

private slots:
    void init() { SKIP_ROW_OF_OTHER_SHARD(); }
    void previewAndToolAgree_data();
    void previewAndToolAgree();
    void unusedFilesAreThoseNoBoardGets_data();
    void unusedFilesAreThoseNoBoardGets();
};

void tst_PreviewAgrees::previewAndToolAgree_data()
{
    QTest::addColumn<Change>("change");
    // The result file the board starts with; none: the preview writes one from "--from 1.1.1".
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<QString>("lib");
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("the payload as it is")
        << Change([](const QString &) {}) << QByteArray() << "done" << QStringList{};
    QTest::newRow("a result file ending in NUL bytes, as a power cut leaves it")
        << Change([](const QString &) {})
        << QByteArray(R"({"OTADownloaded": true, "FromVersion": "1.1.1"})") + QByteArray(32, '\0') << "done"
        << QStringList{};
    QTest::newRow("a configuration ending in NUL bytes, as a power cut leaves it")
        << Change([](const QString &dir) {
               writeFile(dir + "/OTA_UpdateConfig.json", libDue() + QByteArray(64, '\0'));
           })
        << QByteArray() << "done" << QStringList{};
    // Qt's JSON reader passes over a byte order mark; so does the tool, and so the preview.
    QTest::newRow("a byte order mark before the configuration") << Change([](const QString &dir) {
        writeFile(dir + "/OTA_UpdateConfig.json", "\xEF\xBB\xBF" + libDue());
    }) << QByteArray() << "done" << QStringList{};
    QTest::newRow("a configuration that is no JSON object")
        << Change([](const QString &dir) { writeFile(dir + "/OTA_UpdateConfig.json", "[" + libDue() + "]"); })
        << QByteArray() << "not run" << QStringList{"config-unreadable OTA_UpdateConfig.json"};
    QTest::newRow("a hidden file in Lib/, which the tool passes over")
        << Change([](const QString &dir) { writeFile(dir + "/Lib/.hidden.so", "not a library"); })
        << QByteArray() << "done" << QStringList{};
    QTest::newRow("a link in Lib/ to a library beside it") << Change([](const QString &dir) {
        QVERIFY(QFile::link("librockchip_mpp.so.0", dir + "/Lib/libmpp-alias.so"));
    }) << QByteArray() << "done" << QStringList{};
    QTest::newRow("a link in Lib/ out of the payload")
        << Change([](const QString &dir) { QVERIFY(QFile::link("/etc/hostname", dir + "/Lib/libhost.so")); })
        << QByteArray() << "failed" << QStringList{"link-absolute Lib/libhost.so"};
    // The tool cannot hand the name to a command and refuses the file, so Lib fails; the preview names it.
    QTest::newRow("a name in Lib/ that is not UTF-8") << Change([](const QString &dir) {
        const QByteArray name = QFile::encodeName(dir) + "/Lib/lib\xff.so";
        const QByteArray library = sampleLibrary();
        const int descriptor = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(descriptor >= 0);
        QCOMPARE(::write(descriptor, library.constData(), size_t(library.size())), ssize_t(library.size()));
        ::close(descriptor);
    }) << QByteArray() << "failed" << QStringList{"name-not-utf8 Lib/lib\xef\xbf\xbd.so", "section-failed "};
    QTest::newRow("a folder in Lib/")
        << Change([](const QString &dir) { writeFile(dir + "/Lib/extra/libx.so", sampleLibrary()); })
        << QByteArray() << "failed" << QStringList{"not-a-regular-file Lib/extra"};
    QTest::newRow("an empty Lib/") << Change([](const QString &dir) {
        QVERIFY(QDir(dir + "/Lib").removeRecursively());
        QVERIFY(QDir().mkpath(dir + "/Lib"));
    }) << QByteArray() << "failed"
                                   << QStringList{"lib-link-target-missing Lib/libqelv_rockchip_mpp.so.0",
                                                  "lib-link-target-missing Lib/libqelv_rockchip_vpu.so.0",
                                                  "lib-link-target-missing Lib/librockchip_mpp.so.0",
                                                  "lib-link-target-missing Lib/librockchip_vpu.so.0",
                                                  "section-failed "};
}

void tst_PreviewAgrees::previewAndToolAgree()
{
    QFETCH(Change, change);
    QFETCH(QByteArray, result);
    QFETCH(QString, lib);
    QFETCH(QStringList, errors);
    QTemporaryDir payload;
    QVERIFY2(payload.isValid(), qPrintable(payload.errorString()));
    // Qt's own removal passes over a name that is not UTF-8.
    const auto removePayload = qScopeGuard([&] { QProcess::execute("rm", {"-rf", "--", payload.path()}); });
    QProcess copy;
    copy.start(QStringLiteral("cp"),
               {QStringLiteral("-a"), QStringLiteral(SAMPLE_PAYLOAD_DIR "/."), payload.path()});
    QVERIFY(copy.waitForFinished() && copy.exitCode() == 0);
    writeFile(payload.filePath("OTA_UpdateConfig.json"), libDue());
    change(payload.path());

    QStringList arguments{"--app", payload.path(), "--json", "--verbose"};
    QTemporaryDir given;
    QVERIFY2(given.isValid(), qPrintable(given.errorString()));
    if (result.isEmpty()) {
        arguments << "--from"
                  << "1.1.1";
    } else {
        writeFile(given.filePath("OTAMessage.result"), result);
        arguments << "--result" << given.filePath("OTAMessage.result");
    }
    QProcess preview;
    preview.start(QStringLiteral(PREVIEW_EXECUTABLE), arguments);
    // Bounded by what the tool does, as every start of the preview is; a hang is the watchdog's.
    preview.waitForFinished(-1);
    QJsonParseError error;
    const QJsonObject report = QJsonDocument::fromJson(preview.readAllStandardOutput(), &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(preview.readAllStandardError()));

    QVERIFY2(errorsOf(report) == errors, qPrintable(errorsOf(report).join('\n')));
    QCOMPARE(libOutcome(report), lib);
}

namespace {

// Every argument of every command the tool ran on the boards of all paths.
QStringList argumentsRun(const QJsonObject &report)
{
    QStringList arguments;
    for (const QJsonValue &path : report.value("paths").toArray()) {
        for (const QJsonValue &start : path.toObject().value("starts").toArray()) {
            for (const QJsonValue &command : start.toObject().value("commands").toArray()) {
                for (const QJsonValue &argument : command.toArray())
                    arguments += argument.toString().split(' ');
            }
        }
    }
    return arguments;
}

QStringList codesOf(const QJsonObject &report, const QString &code)
{
    QStringList files;
    for (const QJsonValue &value : report.value("findings").toArray()) {
        if (value.toObject().value("code") == code)
            files << value.toObject().value("file").toString();
    }
    files.sort();
    return files;
}

} // namespace

void tst_PreviewAgrees::unusedFilesAreThoseNoBoardGets_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QStringList>("unused");

    QTest::newRow("the payload as it is") << Change([](const QString &) {}) << QStringList{};
    QTest::newRow("a hidden file in Lib/, which the tool passes over")
        << Change([](const QString &dir) { writeFile(dir + "/Lib/.hidden.so", "not a library"); })
        << QStringList{"Lib/.hidden.so"};
    QTest::newRow("a note in Driver/ beside the modules")
        << Change([](const QString &dir) { writeFile(dir + "/Driver/README.txt", "built on the builder\n"); })
        << QStringList{"Driver/README.txt"};
    QTest::newRow("a configuration ending in NUL bytes, as a power cut leaves it")
        << Change([](const QString &dir) {
               writeFile(dir + "/OTA_UpdateConfig.json", libDue() + QByteArray(64, '\0'));
           })
        << QStringList{};
}

// With every version previewed, a file the preview calls unused is one that no board's commands name,
// and every file of a section's folder that some board's commands name is not called unused.
void tst_PreviewAgrees::unusedFilesAreThoseNoBoardGets()
{
    QFETCH(Change, change);
    QFETCH(QStringList, unused);
    QTemporaryDir payload;
    QVERIFY2(payload.isValid(), qPrintable(payload.errorString()));
    QProcess copy;
    copy.start(QStringLiteral("cp"),
               {QStringLiteral("-a"), QStringLiteral(SAMPLE_PAYLOAD_DIR "/."), payload.path()});
    QVERIFY(copy.waitForFinished() && copy.exitCode() == 0);
    change(payload.path());

    QProcess preview;
    preview.start(QStringLiteral(PREVIEW_EXECUTABLE),
                  {"--app", payload.path(), "--from", "all", "--json", "--verbose"});
    preview.waitForFinished(-1);
    QJsonParseError error;
    const QJsonObject report = QJsonDocument::fromJson(preview.readAllStandardOutput(), &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(preview.readAllStandardError()));

    QCOMPARE(codesOf(report, "file-unused"), unused);
    QCOMPARE(codesOf(report, "config-unreadable"), QStringList{});
    const QStringList run = argumentsRun(report);
    for (const QString &folder : {"Kernel", "Driver", "Lib", "AutoRun"}) {
        for (const QString &name : QDir(payload.filePath(folder))
                                       .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            const QString file = QStringLiteral("%1/%2").arg(folder, name);
            const bool named = run.contains("/usr/local/Pellavo/" + file);
            QVERIFY2(named != unused.contains(file),
                     qPrintable(file + (named ? " is installed" : " is installed by no board")));
        }
    }
}

QTEST_GUILESS_MAIN(tst_PreviewAgrees)
#include "tst_previewagrees.moc"
