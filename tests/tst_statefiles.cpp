#include "checkrunenvdialog.h"
#include "dialogtestaccess.h"
#include "statefile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Runs on the simulated device: /usr/local/Pellavo is a throw-away folder of this run.
class tst_StateFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void versionNumber_data();
    void versionNumber();
    void dueRule_data();
    void dueRule();

    void readConfig_data();
    void readConfig();
    void readConfigKeepsStateWhenFileMissing();
    void readConfigSetsPathInApplicationDir();
    void saveConfigWritesAllSectionsAndKeepsExtraKeys();
    void saveConfigCreatesMissingFile();
    void saveConfigFailureLeavesFileAndObject_data();
    void saveConfigFailureLeavesFileAndObject();

    void readResult_data();
    void readResult();
    void readResultMissingFileKeepsObject();
    void finishCheckKeepsOtherKeys();
    void finishCheckCreatesMissingFile();
    void finishCheckFailureLeavesFileAndObject_data();
    void finishCheckFailureLeavesFileAndObject();

    void writeReplacesWholeFileAtOnce();

private:
    QByteArray readFile(const QString &path) const;
    void writeFile(const QString &path, const QByteArray &content) const;
    bool permissionsEnforced();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CheckRunEnvDialog> m_dialog;
    std::unique_ptr<DialogTestAccess> m_access;
};

namespace {
const QString kPellavo = QStringLiteral("/usr/local/Pellavo");
const QString kResultPath = QStringLiteral("/usr/local/Pellavo/OTAMessage.result");

QJsonObject section(const QJsonValue &needUpdate, const QJsonValue &beforeVersion)
{
    return QJsonObject{{"NeedUpdate", needUpdate}, {"BeforeVersion", beforeVersion}};
}
} // namespace

void tst_StateFiles::init()
{
    QVERIFY2(QFileInfo(kPellavo).isDir(), "run this test on the simulated device (tests/kit/sandbox)");
    for (const QString &name : QDir(kPellavo).entryList(QDir::Files | QDir::Hidden))
        QVERIFY(QFile::remove(kPellavo + QLatin1Char('/') + name));
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    m_dialog = std::make_unique<CheckRunEnvDialog>(false);
    m_access = std::make_unique<DialogTestAccess>(*m_dialog);
}

void tst_StateFiles::cleanup()
{
    QFile::setPermissions(kPellavo, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (m_dir)
        QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_access.reset();
    m_dialog.reset();
    m_dir.reset();
}

QByteArray tst_StateFiles::readFile(const QString &path) const
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void tst_StateFiles::writeFile(const QString &path, const QByteArray &content) const
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

// Root with its capabilities writes through any mode bits; the simulated device drops them.
bool tst_StateFiles::permissionsEnforced()
{
    const QString probe = m_dir->filePath(QStringLiteral("probe"));
    writeFile(probe, "x");
    QFile::setPermissions(probe, QFile::ReadOwner);
    QFile file(probe);
    const bool enforced = !file.open(QIODevice::WriteOnly);
    QFile::remove(probe);
    return enforced;
}

void tst_StateFiles::versionNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");

    QTest::newRow("1.0.7") << "1.0.7" << 107;
    QTest::newRow("1.1.0") << "1.1.0" << 110;
    QTest::newRow("1.1.1") << "1.1.1" << 111;
    QTest::newRow("1.1.6") << "1.1.6" << 116;
    QTest::newRow("parts joined as written") << "1.10.0" << 1100;
    QTest::newRow("two parts") << "2.0" << 20;
    QTest::newRow("no dots") << "116" << 116;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("leading letter") << "v1.1.6" << 0;
    QTest::newRow("suffix") << "1.1.6-beta" << 0;
    QTest::newRow("largest int") << "2147.483.647" << 2147483647;
    QTest::newRow("overflow") << "2147.483.648" << 0;
    QTest::newRow("far beyond int") << "99.99.99.99.99" << 0;
    QTest::newRow("negative") << "-1.0" << -10;
}

void tst_StateFiles::versionNumber()
{
    QFETCH(QString, text);
    QFETCH(int, number);
    QCOMPARE(CheckRunEnvDialog::transVersionToInt(text), number);
}

void tst_StateFiles::dueRule_data()
{
    QTest::addColumn<bool>("needUpdate");
    QTest::addColumn<int>("beforeVersion");
    QTest::addColumn<int>("fromVersion");
    QTest::addColumn<bool>("due");

    QTest::newRow("below") << true << 116 << 115 << true;
    QTest::newRow("equal is not due") << true << 116 << 116 << false;
    QTest::newRow("above") << true << 116 << 117 << false;
    QTest::newRow("not needed") << false << 116 << 115 << false;
    QTest::newRow("default limit 111 from 110") << true << 111 << 110 << true;
    QTest::newRow("default limit 111 from 111") << true << 111 << 111 << false;
    QTest::newRow("limit 0 never due from 0") << true << 0 << 0 << false;
}

void tst_StateFiles::dueRule()
{
    QFETCH(bool, needUpdate);
    QFETCH(int, beforeVersion);
    QFETCH(int, fromVersion);
    QFETCH(bool, due);
    QCOMPARE((UpdateSection{needUpdate, beforeVersion}.isDueFor(fromVersion)), due);
}

void tst_StateFiles::readConfig_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<bool>>("needUpdate");     // Kernel, AutoRun, Apt_Get, Driver, Lib
    QTest::addColumn<QList<int>>("beforeVersion");   // same order
    QTest::addColumn<QList<bool>>("sectionIsEmpty"); // same order

    const QByteArray example = QJsonDocument(QJsonObject{
                                                 {"Kernel", section(true, "1.1.6")},
                                                 {"AutoRun", section(true, "1.1.6")},
                                                 {"Apt_Get", section(false, "1.1.6")},
                                                 {"Driver", section(true, "1.1.3")},
                                                 {"Lib", section(true, "1.1.6")},
                                             })
                                   .toJson();
    QTest::newRow("all five sections")
        << example << QList<bool>{true, true, false, true, true} << QList<int>{116, 116, 116, 113, 116}
        << QList<bool>{false, false, false, false, false};

    const QByteArray wrongTypes = QJsonDocument(QJsonObject{
                                                    {"Kernel", section(1, "1.1.6")},
                                                    {"AutoRun", section("true", "1.1.6")},
                                                    {"Apt_Get", section(true, 116)},
                                                    {"Driver", section(QJsonValue::Null, true)},
                                                })
                                      .toJson();
    QTest::newRow("wrong JSON types")
        << wrongTypes << QList<bool>{false, false, true, false, false} << QList<int>{116, 116, 0, 0, 111}
        << QList<bool>{false, false, false, false, true};

    const QByteArray notObjects = QJsonDocument(QJsonObject{
                                                    {"Kernel", QJsonArray{true, "1.1.6"}},
                                                    {"AutoRun", 5},
                                                    {"Apt_Get", "yes"},
                                                    {"Lib", QJsonObject{{"NeedUpdate", true}}},
                                                })
                                      .toJson();
    QTest::newRow("sections not objects, keys missing")
        << notObjects << QList<bool>{false, false, false, false, true} << QList<int>{111, 111, 111, 111, 111}
        << QList<bool>{true, true, true, true, false};

    const QList<bool> defaults{false, false, false, false, false};
    const QList<int> defaultVersions{111, 111, 111, 111, 111};
    const QList<bool> allEmpty{true, true, true, true, true};
    QTest::newRow("empty file") << QByteArray() << defaults << defaultVersions << allEmpty;
    QTest::newRow("malformed") << QByteArray("{\"Kernel\": {\"NeedUpdate\": tru") << defaults
                               << defaultVersions << allEmpty;
    QTest::newRow("top level array") << QByteArray("[{\"Kernel\": {\"NeedUpdate\": true}}]") << defaults
                                     << defaultVersions << allEmpty;
}

void tst_StateFiles::readConfig()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<bool>, needUpdate);
    QFETCH(QList<int>, beforeVersion);
    QFETCH(QList<bool>, sectionIsEmpty);

    const QString path = m_dir->filePath(QStringLiteral("OTA_UpdateConfig.json"));
    writeFile(path, text);
    m_access->updateConfigPath() = path;
    m_access->loadUpdateConfig();

    const QList<UpdateSection> sections = m_access->sections();
    const QList<QJsonObject *> objects = m_access->sectionObjects();
    for (int i = 0; i < sections.size(); ++i) {
        QCOMPARE(sections.at(i).needUpdate, needUpdate.at(i));
        QCOMPARE(sections.at(i).beforeVersion, beforeVersion.at(i));
        QCOMPARE(objects.at(i)->isEmpty(), sectionIsEmpty.at(i));
    }
    QCOMPARE(m_access->updateConfig(), QJsonDocument::fromJson(text).object());
}

void tst_StateFiles::readConfigKeepsStateWhenFileMissing()
{
    const QString path = m_dir->filePath(QStringLiteral("OTA_UpdateConfig.json"));
    writeFile(path, QJsonDocument(QJsonObject{{"Kernel", section(true, "1.2.0")}}).toJson());
    m_access->updateConfigPath() = path;
    m_access->loadUpdateConfig();
    QVERIFY(QFile::remove(path));

    m_access->loadUpdateConfig();

    QCOMPARE(m_access->sections().at(0).needUpdate, true);
    QCOMPARE(m_access->sections().at(0).beforeVersion, 120);
    QCOMPARE(m_access->sectionObjects().at(0)->value("BeforeVersion").toString(), QStringLiteral("1.2.0"));
}

void tst_StateFiles::readConfigSetsPathInApplicationDir()
{
    m_dialog->readUpdateConfig();
    QCOMPARE(m_access->updateConfigPath(),
             QCoreApplication::applicationDirPath() + QStringLiteral("/OTA_UpdateConfig.json"));
}

void tst_StateFiles::saveConfigWritesAllSectionsAndKeepsExtraKeys()
{
    const QString path = m_dir->filePath(QStringLiteral("OTA_UpdateConfig.json"));
    QJsonObject kernel = section(true, "1.1.6");
    kernel.insert("Note", "keep me");
    writeFile(path, QJsonDocument(QJsonObject{
                                      {"Kernel", kernel},
                                      {"Lib", section(true, "1.1.6")},
                                      {"Driver", QJsonArray{1, 2}},
                                      {"Vendor", QJsonObject{{"Build", 42}}},
                                  })
                        .toJson(QJsonDocument::Compact));
    m_access->updateConfigPath() = path;
    m_access->loadUpdateConfig();
    m_access->sectionObjects().at(0)->insert("NeedUpdate", false);

    QVERIFY(m_dialog->saveUpdateConfig());

    // Indented, keys in ascending order, all five sections, unknown keys as they were.
    const QByteArray expected = "{\n"
                                "    \"Apt_Get\": {\n"
                                "    },\n"
                                "    \"AutoRun\": {\n"
                                "    },\n"
                                "    \"Driver\": {\n"
                                "    },\n"
                                "    \"Kernel\": {\n"
                                "        \"BeforeVersion\": \"1.1.6\",\n"
                                "        \"NeedUpdate\": false,\n"
                                "        \"Note\": \"keep me\"\n"
                                "    },\n"
                                "    \"Lib\": {\n"
                                "        \"BeforeVersion\": \"1.1.6\",\n"
                                "        \"NeedUpdate\": true\n"
                                "    },\n"
                                "    \"Vendor\": {\n"
                                "        \"Build\": 42\n"
                                "    }\n"
                                "}\n";
    QCOMPARE(readFile(path), expected);
    QCOMPARE(m_access->updateConfig(), QJsonDocument::fromJson(expected).object());
}

void tst_StateFiles::saveConfigCreatesMissingFile()
{
    const QString path = m_dir->filePath(QStringLiteral("OTA_UpdateConfig.json"));
    m_access->updateConfigPath() = path;
    m_access->loadUpdateConfig();

    QVERIFY(m_dialog->saveUpdateConfig());

    const QJsonObject empty;
    QCOMPARE(
        QJsonDocument::fromJson(readFile(path)).object(),
        (QJsonObject{
            {"Apt_Get", empty}, {"AutoRun", empty}, {"Driver", empty}, {"Kernel", empty}, {"Lib", empty}}));
}

void tst_StateFiles::saveConfigFailureLeavesFileAndObject_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("write-protected file") << "file";
    QTest::newRow("folder not writable") << "folder";
    QTest::newRow("folder missing") << "missing";
}

void tst_StateFiles::saveConfigFailureLeavesFileAndObject()
{
    QFETCH(QString, obstacle);
    QString path = m_dir->filePath(QStringLiteral("OTA_UpdateConfig.json"));
    const QByteArray original = QJsonDocument(QJsonObject{{"Kernel", section(true, "1.1.6")}}).toJson();
    writeFile(path, original);
    m_access->updateConfigPath() = path;
    m_access->loadUpdateConfig();
    const QJsonObject configBefore = m_access->updateConfig();
    m_access->sectionObjects().at(0)->insert("NeedUpdate", false);

    if (obstacle == "file" || obstacle == "folder") {
        if (!permissionsEnforced())
            QSKIP("this user writes through permissions; run on the simulated device");
        if (obstacle == "file")
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
        else
            QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner));
    } else {
        path = m_dir->filePath(QStringLiteral("gone/OTA_UpdateConfig.json"));
        m_access->updateConfigPath() = path;
    }

    QVERIFY(!m_dialog->saveUpdateConfig());

    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("OTA_UpdateConfig.json"))), original);
    QVERIFY(!QFileInfo::exists(path) || readFile(path) == original);
    QCOMPARE(m_access->updateConfig(), configBefore);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"OTA_UpdateConfig.json"});
}

void tst_StateFiles::readResult_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("downloaded");
    QTest::addColumn<int>("fromVersion");

    QTest::newRow("downloaded from 1.1.6")
        << QByteArray(R"({"OTADownloaded": true, "FromVersion": "1.1.6"})") << true << 116;
    QTest::newRow("handled, 1.1.1") << QByteArray(R"({"OTADownloaded": false, "FromVersion": "1.1.1"})")
                                    << false << 111;
    QTest::newRow("1.10.0") << QByteArray(R"({"FromVersion": "1.10.0"})") << true << 1100;
    QTest::newRow("2.0") << QByteArray(R"({"FromVersion": "2.0"})") << true << 20;
    QTest::newRow("leading letter") << QByteArray(R"({"FromVersion": "v1.1.6"})") << true << 0;
    QTest::newRow("suffix") << QByteArray(R"({"FromVersion": "1.1.6-beta"})") << true << 0;
    QTest::newRow("empty version") << QByteArray(R"({"FromVersion": ""})") << true << 0;
    QTest::newRow("version as number") << QByteArray(R"({"FromVersion": 116})") << true << 0;
    QTest::newRow("downloaded as text") << QByteArray(R"({"OTADownloaded": "true"})") << false << 107;
    QTest::newRow("downloaded as number") << QByteArray(R"({"OTADownloaded": 1})") << false << 107;
    QTest::newRow("downloaded null") << QByteArray(R"({"OTADownloaded": null})") << false << 107;
    QTest::newRow("no keys") << QByteArray("{}") << true << 107;
    QTest::newRow("empty file") << QByteArray() << true << 107;
    QTest::newRow("not JSON") << QByteArray("OTADownloaded=false") << true << 107;
    QTest::newRow("array") << QByteArray(R"([{"OTADownloaded": false}])") << true << 107;
    QTest::newRow("cut off") << QByteArray(R"({"OTADownloaded": false, "FromVer)") << true << 107;
}

void tst_StateFiles::readResult()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, downloaded);
    QFETCH(int, fromVersion);

    writeFile(kResultPath, text);
    m_access->otaResult() = QJsonObject{{"Stale", true}};

    const OtaResultState state = m_access->readOtaResult();

    QCOMPARE(state.downloaded, downloaded);
    QCOMPARE(state.fromVersion, fromVersion);
    QCOMPARE(m_access->otaResult(), QJsonDocument::fromJson(text).object());
}

void tst_StateFiles::readResultMissingFileKeepsObject()
{
    m_access->otaResult() = QJsonObject{{"Earlier", 1}};

    const OtaResultState state = m_access->readOtaResult();

    QCOMPARE(state.downloaded, true);
    QCOMPARE(state.fromVersion, 107);
    QCOMPARE(m_access->otaResult(), (QJsonObject{{"Earlier", 1}}));
}

void tst_StateFiles::finishCheckKeepsOtherKeys()
{
    writeFile(kResultPath, R"({"Zeta": [1, 2], "FromVersion": "1.1.6", "OTADownloaded": true,)"
                           R"( "Detail": {"Size": 12, "Name": "app"}})");
    m_access->readOtaResult();

    QVERIFY(m_dialog->writeFinishCheck(m_access->otaResult()));

    const QByteArray expected = "{\n"
                                "    \"Detail\": {\n"
                                "        \"Name\": \"app\",\n"
                                "        \"Size\": 12\n"
                                "    },\n"
                                "    \"FromVersion\": \"1.1.6\",\n"
                                "    \"OTADownloaded\": false,\n"
                                "    \"Zeta\": [\n"
                                "        1,\n"
                                "        2\n"
                                "    ]\n"
                                "}\n";
    QCOMPARE(readFile(kResultPath), expected);
    QCOMPARE(m_access->otaResult().value("OTADownloaded"), QJsonValue(false));
}

void tst_StateFiles::finishCheckCreatesMissingFile()
{
    m_access->readOtaResult();

    QVERIFY(m_dialog->writeFinishCheck(m_access->otaResult()));

    QCOMPARE(readFile(kResultPath), QByteArray("{\n    \"OTADownloaded\": false\n}\n"));
}

void tst_StateFiles::finishCheckFailureLeavesFileAndObject_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QString>("protect");
    QTest::newRow("write-protected file") << true << "file";
    QTest::newRow("folder not writable") << true << "folder";
    QTest::newRow("folder not writable, no file") << false << "folder";
}

void tst_StateFiles::finishCheckFailureLeavesFileAndObject()
{
    QFETCH(bool, fileExists);
    QFETCH(QString, protect);
    if (!permissionsEnforced())
        QSKIP("this user writes through permissions; run on the simulated device");

    const QByteArray original = R"({"FromVersion": "1.1.6", "OTADownloaded": true})";
    if (fileExists)
        writeFile(kResultPath, original);
    m_access->readOtaResult();
    const QJsonObject before = m_access->otaResult();
    if (protect == "file")
        QVERIFY(QFile::setPermissions(kResultPath, QFile::ReadOwner));
    else
        QVERIFY(QFile::setPermissions(kPellavo, QFile::ReadOwner | QFile::ExeOwner));

    QVERIFY(!m_dialog->writeFinishCheck(m_access->otaResult()));

    QCOMPARE(m_access->otaResult(), before);
    QCOMPARE(QFileInfo::exists(kResultPath), fileExists);
    if (fileExists)
        QCOMPARE(readFile(kResultPath), original);
}

void tst_StateFiles::writeReplacesWholeFileAtOnce()
{
    // A reader that opened the file before the write still sees the whole old content: the new content
    // arrives as a new file renamed into place, never by truncating and refilling the old one.
    const QString path = m_dir->filePath(QStringLiteral("state.json"));
    const QByteArray old = QJsonDocument(QJsonObject{{"Old", QString(4096, QLatin1Char('x'))}}).toJson();
    writeFile(path, old);
    QFile reader(path);
    QVERIFY(reader.open(QIODevice::ReadOnly));

    QVERIFY(StateFile::writeObject(path, QJsonObject{{"New", 1}}));

    QCOMPARE(reader.readAll(), old);
    QCOMPARE(readFile(path), QByteArray("{\n    \"New\": 1\n}\n"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"state.json"});
}

QTEST_MAIN(tst_StateFiles)
#include "tst_statefiles.moc"
