#include "checkrunenvdialog.h"
#include "statefile.h"
#include "updaterecorder.h"
#include "updaterun.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <future>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    void filesFollowApplicationDir();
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

    void finishCheckWritesInPlaceWhenFolderRefusesNewFiles();

    void writeReplacesWholeFileAtOnce();
    void readObjectNeverWaits_data();
    void readObjectNeverWaits();
    void readTellsContentApart_data();
    void readTellsContentApart();
    void readTellsEntriesApart_data();
    void readTellsEntriesApart();
    void keepDamagedCopy_data();
    void keepDamagedCopy();
    void canWriteAgreesWithWrite_data();
    void canWriteAgreesWithWrite();
    void removeStaleTemporaries_data();
    void removeStaleTemporaries();

private:
    QByteArray readFile(const QString &path) const;
    void writeFile(const QString &path, const QByteArray &content) const;
    bool permissionsEnforced();
    bool makeEntry(const QString &description);
    bool makeEntries(const QStringList &descriptions);
    QStringList entriesOfTestFolder() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    UpdateRecorder m_log;
    std::unique_ptr<UpdateRun> m_run;
};

namespace {
const QString kPellavo = QStringLiteral("/usr/local/Pellavo");
const QString kResultPath = QStringLiteral("/usr/local/Pellavo/OTAMessage.result");

const QByteArray kNewContent = "{\n    \"New\": 1\n}\n";

QJsonObject section(const QJsonValue &needUpdate, const QJsonValue &beforeVersion)
{
    return QJsonObject{{"NeedUpdate", needUpdate}, {"BeforeVersion", beforeVersion}};
}

// The entry itself, not what a link points to.
struct EntryState
{
    mode_t type = 0; // 0: absent
    ino_t inode = 0;

    static EntryState of(const QString &path)
    {
        struct stat status;
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            return {};
        return {mode_t(status.st_mode & S_IFMT), status.st_ino};
    }
};

// Entries that only make a difference where permissions hold.
bool needsPermissions(const QStringList &descriptions)
{
    return std::any_of(descriptions.cbegin(), descriptions.cend(), [](const QString &description) {
        return description.startsWith(QLatin1String("read-only ")) ||
               description.startsWith(QLatin1String("unreadable ")) ||
               description.startsWith(QLatin1String("lock "));
    });
}

// A read that waits for a FIFO's writer would hang the whole test program: the read runs aside, and a
// writer comes along if it has not returned in time, so that the test fails instead.
template <typename Read>
auto readAside(const QString &path, Read read, bool &returnedAtOnce) -> decltype(read())
{
    auto reading = std::async(std::launch::async, read);
    returnedAtOnce = reading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!returnedAtOnce) {
        const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    return reading.get();
}

QString kindName(StateFile::Reading::Kind kind)
{
    switch (kind) {
    case StateFile::Reading::Kind::Missing:
        return QStringLiteral("missing");
    case StateFile::Reading::Kind::Object:
        return QStringLiteral("object");
    case StateFile::Reading::Kind::Damaged:
        return QStringLiteral("damaged");
    case StateFile::Reading::Kind::Unreadable:
        return QStringLiteral("unreadable");
    }
    return QString();
}
} // namespace

void tst_StateFiles::init()
{
    QVERIFY2(QFileInfo(kPellavo).isDir(), "run this test on the simulated device (tests/kit/sandbox)");
    for (const QString &name : QDir(kPellavo).entryList(QDir::Files | QDir::Hidden))
        QVERIFY(QFile::remove(kPellavo + QLatin1Char('/') + name));
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    m_run = std::make_unique<UpdateRun>(m_log, false);
    m_run->setApplicationDir(m_dir->path());
}

void tst_StateFiles::cleanup()
{
    QFile::setPermissions(kPellavo, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (m_dir) {
        QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(m_dir->filePath(QStringLiteral("closed")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    m_run.reset();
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

// One entry of the test folder, described as "<kind> <name> [<link target>]". Kinds: file, read-only
// (a file), unreadable (a file), fifo, folder, link, and lock, which takes the write permission from a
// folder made before.
bool tst_StateFiles::makeEntry(const QString &description)
{
    const QStringList words = description.split(QLatin1Char(' '));
    const QString &kind = words.at(0);
    const QString path = m_dir->filePath(words.at(1));
    const QByteArray name = QFile::encodeName(path);
    if (kind == "file" || kind == "read-only" || kind == "unreadable") {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write("{\"Old\": true}") < 0)
            return false;
        file.close();
        if (kind == "read-only")
            return QFile::setPermissions(path, QFile::ReadOwner);
        return kind == "file" || QFile::setPermissions(path, QFile::WriteOwner);
    }
    if (kind == "fifo")
        return ::mkfifo(name.constData(), 0600) == 0;
    if (kind == "folder")
        return QDir().mkdir(path);
    if (kind == "link")
        return QFile::link(words.at(2), path);
    if (kind == "lock")
        return QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
    return false;
}

bool tst_StateFiles::makeEntries(const QStringList &descriptions)
{
    return std::all_of(descriptions.cbegin(), descriptions.cend(),
                       [this](const QString &description) { return makeEntry(description); });
}

// Every entry under the test folder, links not followed: what a write leaves behind shows up here.
QStringList tst_StateFiles::entriesOfTestFolder() const
{
    QStringList entries;
    QDirIterator iterator(m_dir->path(),
                          QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
    while (iterator.hasNext())
        entries << QDir(m_dir->path()).relativeFilePath(iterator.next());
    entries.sort();
    return entries;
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
    QTest::addColumn<QString>("beforeVersion"); // null: the section names none
    QTest::addColumn<QString>("fromVersion");
    QTest::addColumn<bool>("due");

    QTest::newRow("below") << true << "1.1.6"
                           << "1.1.5" << true;
    QTest::newRow("equal is not due") << true << "1.1.6"
                                      << "1.1.6" << false;
    QTest::newRow("above") << true << "1.1.6"
                           << "1.1.7" << false;
    QTest::newRow("not needed") << false << "1.1.6"
                                << "1.1.5" << false;
    QTest::newRow("default limit 1.1.1 from 1.1.0") << true << QString() << "1.1.0" << true;
    QTest::newRow("default limit 1.1.1 from 1.1.1") << true << QString() << "1.1.1" << false;
    QTest::newRow("no version on either side never due") << true << "0"
                                                         << "0" << false;
}

void tst_StateFiles::dueRule()
{
    QFETCH(bool, needUpdate);
    QFETCH(QString, beforeVersion);
    QFETCH(QString, fromVersion);
    QFETCH(bool, due);
    UpdateSection section;
    section.needUpdate = needUpdate;
    if (!beforeVersion.isNull())
        section.beforeVersionNumber = Version::parse(beforeVersion);
    QCOMPARE(section.isDueFor(Version::parse(fromVersion)), due);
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
    m_run->readConfig();

    for (SectionId id : kSectionsInRunOrder) {
        const int i = int(id);
        QCOMPARE(m_run->config().section(id).needUpdate, needUpdate.at(i));
        QCOMPARE(m_run->config().section(id).beforeVersion, beforeVersion.at(i));
        QCOMPARE(m_run->config().sectionObject(id).isEmpty(), sectionIsEmpty.at(i));
    }
}

void tst_StateFiles::readConfigKeepsStateWhenFileMissing()
{
    const QString path = m_dir->filePath(QStringLiteral("OTA_UpdateConfig.json"));
    writeFile(path, QJsonDocument(QJsonObject{{"Kernel", section(true, "1.2.0")}}).toJson());
    m_run->readConfig();
    QVERIFY(QFile::remove(path));

    m_run->readConfig();

    QCOMPARE(m_run->config().section(SectionId::Kernel).needUpdate, true);
    QCOMPARE(m_run->config().section(SectionId::Kernel).beforeVersion, 120);
    QCOMPARE(m_run->config().sectionObject(SectionId::Kernel).value("BeforeVersion").toString(),
             QStringLiteral("1.2.0"));
}

void tst_StateFiles::filesFollowApplicationDir()
{
    const UpdateRun unplaced(m_log, false);
    QCOMPARE(unplaced.paths().configFile(), kPellavo + "/OTA_UpdateConfig.json");

    const QString dir = m_dir->path();
    QCOMPARE(m_run->paths().configFile(), dir + "/OTA_UpdateConfig.json");
    QCOMPARE((QStringList{m_run->paths().kernelDir(), m_run->paths().driverDir(), m_run->paths().libDir(),
                          m_run->paths().autoRunDir()}),
             (QStringList{dir + "/Kernel", dir + "/Driver", dir + "/Lib", dir + "/AutoRun"}));
    QCOMPARE(m_run->paths().resultFile, kResultPath);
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
    m_run->readConfig();
    m_run->config().markDone(SectionId::Kernel);

    QVERIFY(m_run->saveConfig());

    // Indented, keys in ascending order, all five sections, unknown keys as they were, and a section that
    // is not an object as it was read.
    const QByteArray expected = "{\n"
                                "    \"Apt_Get\": {\n"
                                "    },\n"
                                "    \"AutoRun\": {\n"
                                "    },\n"
                                "    \"Driver\": [\n"
                                "        1,\n"
                                "        2\n"
                                "    ],\n"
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
    QCOMPARE(m_run->config().toJson(), QJsonDocument::fromJson(expected).object());
}

void tst_StateFiles::saveConfigCreatesMissingFile()
{
    const QString path = m_dir->filePath(QStringLiteral("OTA_UpdateConfig.json"));
    m_run->readConfig();

    QVERIFY(m_run->saveConfig());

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
    QTest::newRow("write-protected file, folder not writable") << "both";
    QTest::newRow("folder missing") << "missing";
}

void tst_StateFiles::saveConfigFailureLeavesFileAndObject()
{
    QFETCH(QString, obstacle);
    QString path = m_dir->filePath(QStringLiteral("OTA_UpdateConfig.json"));
    const QByteArray original = QJsonDocument(QJsonObject{{"Kernel", section(true, "1.1.6")}}).toJson();
    writeFile(path, original);
    m_run->readConfig();
    m_run->config().markDone(SectionId::Kernel);

    if (obstacle == "file" || obstacle == "both") {
        if (!permissionsEnforced())
            QSKIP("this user writes through permissions; run on the simulated device");
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
        if (obstacle == "both")
            QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner));
    } else {
        m_run->setApplicationDir(m_dir->filePath(QStringLiteral("gone")));
        path = m_run->paths().configFile();
    }

    QVERIFY(!m_run->saveConfig());

    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("OTA_UpdateConfig.json"))), original);
    QVERIFY(!QFileInfo::exists(path) || readFile(path) == original);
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

    writeFile(kResultPath, R"({"Stale": true})");
    m_run->readResult();
    writeFile(kResultPath, text);

    const OtaResultState state = m_run->readResult();

    QCOMPARE(state.downloaded, downloaded);
    QCOMPARE(state.fromVersion, fromVersion);
    QCOMPARE(m_run->result(), QJsonDocument::fromJson(text).object());
}

void tst_StateFiles::readResultMissingFileKeepsObject()
{
    writeFile(kResultPath, R"({"Earlier": 1, "OTADownloaded": false, "FromVersion": "1.1.6"})");
    m_run->readResult();
    QVERIFY(QFile::remove(kResultPath));

    const OtaResultState state = m_run->readResult();

    QCOMPARE(state.downloaded, true);
    QCOMPARE(state.fromVersion, 107);
    QCOMPARE(m_run->result(),
             (QJsonObject{{"Earlier", 1}, {"OTADownloaded", false}, {"FromVersion", "1.1.6"}}));
}

void tst_StateFiles::finishCheckKeepsOtherKeys()
{
    writeFile(kResultPath, R"({"Zeta": [1, 2], "FromVersion": "1.1.6", "OTADownloaded": true,)"
                           R"( "Detail": {"Size": 12, "Name": "app"}})");
    m_run->readResult();
    QJsonObject result = m_run->result();

    QVERIFY(m_run->writeFinishCheck(result));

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
    QCOMPARE(result.value("OTADownloaded"), QJsonValue(false));
    QCOMPARE(m_run->result(), result);
}

void tst_StateFiles::finishCheckCreatesMissingFile()
{
    m_run->readResult();
    QJsonObject result = m_run->result();

    QVERIFY(m_run->writeFinishCheck(result));

    QCOMPARE(readFile(kResultPath), QByteArray("{\n    \"OTADownloaded\": false\n}\n"));
}

void tst_StateFiles::finishCheckFailureLeavesFileAndObject_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QString>("protect");
    QTest::newRow("write-protected file") << true << "file";
    QTest::newRow("write-protected file, folder not writable") << true << "both";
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
    m_run->readResult();
    const QJsonObject before = m_run->result();
    QJsonObject result = before;
    if (protect == "file" || protect == "both")
        QVERIFY(QFile::setPermissions(kResultPath, QFile::ReadOwner));
    if (protect == "folder" || protect == "both")
        QVERIFY(QFile::setPermissions(kPellavo, QFile::ReadOwner | QFile::ExeOwner));

    QVERIFY(!m_run->writeFinishCheck(result));

    QCOMPARE(result, before);
    QCOMPARE(m_run->result(), before);
    QCOMPARE(QFileInfo::exists(kResultPath), fileExists);
    if (fileExists)
        QCOMPARE(readFile(kResultPath), original);
}

void tst_StateFiles::finishCheckWritesInPlaceWhenFolderRefusesNewFiles()
{
    // A board whose /usr/local/Pellavo belongs to root while the result file belongs to the desktop user.
    if (!permissionsEnforced())
        QSKIP("this user writes through permissions; run on the simulated device");
    writeFile(kResultPath, R"({"FromVersion": "1.1.6", "OTADownloaded": true})");
    const ino_t inode = EntryState::of(kResultPath).inode;
    QVERIFY(QFile::setPermissions(kPellavo, QFile::ReadOwner | QFile::ExeOwner));
    m_run->readResult();
    QJsonObject result = m_run->result();

    QVERIFY(m_run->writeFinishCheck(result));

    QCOMPARE(QJsonDocument::fromJson(readFile(kResultPath)).object(),
             (QJsonObject{{"FromVersion", "1.1.6"}, {"OTADownloaded", false}}));
    QCOMPARE(EntryState::of(kResultPath).inode, inode);
    QCOMPARE(QDir(kPellavo).entryList(QDir::Files | QDir::Hidden), QStringList{"OTAMessage.result"});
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

void tst_StateFiles::readObjectNeverWaits_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("readable");

    QTest::newRow("regular file") << QStringList{"file state.json"} << "state.json" << true;
    QTest::newRow("missing") << QStringList{} << "state.json" << false;
    QTest::newRow("unreadable file") << QStringList{"unreadable state.json"} << "state.json" << false;
    QTest::newRow("FIFO") << QStringList{"fifo state.json"} << "state.json" << false;
    QTest::newRow("folder") << QStringList{"folder state.json"} << "state.json" << false;
    QTest::newRow("device") << QStringList{} << "/dev/null" << false;
    QTest::newRow("link to a device") << QStringList{"link state.json /dev/null"} << "state.json" << false;
    QTest::newRow("link to a regular file")
        << QStringList{"file target.json", "link state.json target.json"} << "state.json" << true;
    QTest::newRow("link to a FIFO") << QStringList{"fifo target.json", "link state.json target.json"}
                                    << "state.json" << false;
    QTest::newRow("dangling link") << QStringList{"link state.json target.json"} << "state.json" << false;
    QTest::newRow("link loop") << QStringList{"link state.json state.json"} << "state.json" << false;
}

void tst_StateFiles::readObjectNeverWaits()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, path);
    QFETCH(bool, readable);
    if (needsPermissions(entries) && !permissionsEnforced())
        QSKIP("this user reads through permissions; run on the simulated device");
    QVERIFY(makeEntries(entries));
    const QJsonObject earlier{{"Earlier", 1}};
    QJsonObject object = earlier;

    bool returnedAtOnce = false;
    const QString fullPath = QDir(m_dir->path()).filePath(path);
    const bool read = readAside(
        fullPath, [&] { return StateFile::readObject(fullPath, object); }, returnedAtOnce);

    QVERIFY2(returnedAtOnce, "the read waited for a writer");
    QCOMPARE(read, readable);
    QCOMPARE(object, readable ? QJsonObject({{"Old", true}}) : earlier);
}

void tst_StateFiles::readTellsContentApart_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QJsonObject>("object");
    QTest::addColumn<int>("ignoredNulBytes");
    QTest::addColumn<QString>("reason");

    const QByteArray result = R"({"FromVersion": "1.1.6", "OTADownloaded": true})";
    const QJsonObject read{{"FromVersion", "1.1.6"}, {"OTADownloaded", true}};
    const QByteArray nul(1, '\0');
    const QJsonObject none;
    QTest::newRow("object") << result + "\n"
                            << "object" << read << 0 << QString();
    QTest::newRow("object without a line break") << result << "object" << read << 0 << QString();
    QTest::newRow("followed by NUL bytes")
        << result + nul.repeated(32) << "object" << read << 32 << QString();
    QTest::newRow("followed by white space and NUL bytes")
        << result + "\n" + nul.repeated(8) + " \r\n\t" + nul.repeated(4) << "object" << read << 12
        << QString();
    QTest::newRow("padded with white space to the size limit")
        << result + QByteArray(StateFile::kMaxBytes - result.size(), ' ') << "object" << read << 0
        << QString();
    QTest::newRow("one byte beyond the size limit")
        << result + QByteArray(StateFile::kMaxBytes - result.size() + 1, ' ') << "damaged" << none << 0
        << "larger than 1024 KiB";
    QTest::newRow("empty") << QByteArray() << "damaged" << none << 0 << "empty";
    QTest::newRow("only NUL bytes") << nul.repeated(4096) << "damaged" << none << 0 << "only NUL bytes";
    QTest::newRow("only white space")
        << QByteArray(" \n\n") << "damaged" << none << 0 << "only white space and NUL bytes";
    QTest::newRow("cut off") << result.left(20) << "damaged" << none << 0 << "not a JSON object: ";
    QTest::newRow("cut off, then NUL bytes")
        << result.left(20) + nul.repeated(100) << "damaged" << none << 0 << "not a JSON object: ";
    QTest::newRow("NUL bytes before the object")
        << nul.repeated(4) + result << "damaged" << none << 0 << "not a JSON object: ";
    QTest::newRow("followed by other text") << result + "\n}"
                                            << "damaged" << none << 0 << "not a JSON object: ";
    QTest::newRow("two objects") << result + result << "damaged" << none << 0 << "not a JSON object: ";
    QTest::newRow("not JSON") << QByteArray("FromVersion=1.1.6") << "damaged" << none << 0
                              << "not a JSON object: ";
    QTest::newRow("not UTF-8") << QByteArray("{\"FromVersion\": \"1.1.\xff\"}") << "damaged" << none << 0
                               << "not a JSON object: ";
    QTest::newRow("top level array") << "[" + result + "]"
                                     << "damaged" << none << 0 << "a JSON array, not an object";
    QTest::newRow("nested 100,000 levels")
        << "{\"FromVersion\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}"
        << "damaged" << none << 0 << "not a JSON object: nested too deeply";
}

void tst_StateFiles::readTellsContentApart()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, kind);
    QFETCH(QJsonObject, object);
    QFETCH(int, ignoredNulBytes);
    QFETCH(QString, reason);
    const QString path = m_dir->filePath(QStringLiteral("OTAMessage.result"));
    writeFile(path, content);

    const StateFile::Reading reading = StateFile::read(path);

    QCOMPARE(kindName(reading.kind), kind);
    QCOMPARE(reading.object, object);
    QCOMPARE(reading.ignoredNulBytes, qsizetype(ignoredNulBytes));
    QVERIFY2(reading.reason.startsWith(reason) && reading.reason.isEmpty() == reason.isEmpty(),
             qPrintable(reading.reason));
    QCOMPARE(readFile(path), content);
}

void tst_StateFiles::readTellsEntriesApart_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");

    QTest::newRow("regular file") << QStringList{"file state.json"} << "state.json"
                                  << "object" << QString();
    QTest::newRow("link to a regular file")
        << QStringList{"file target.json", "link state.json target.json"} << "state.json"
        << "object" << QString();
    QTest::newRow("missing") << QStringList{} << "state.json"
                             << "missing" << QString();
    QTest::newRow("missing folder") << QStringList{} << "gone/state.json"
                                    << "missing" << QString();
    QTest::newRow("dangling link") << QStringList{"link state.json target.json"} << "state.json"
                                   << "unreadable"
                                   << "a symbolic link to nothing";
    QTest::newRow("link loop") << QStringList{"link state.json state.json"} << "state.json"
                               << "unreadable"
                               << "cannot be reached: ";
    QTest::newRow("FIFO") << QStringList{"fifo state.json"} << "state.json"
                          << "unreadable"
                          << "a FIFO, not a file";
    QTest::newRow("link to a FIFO") << QStringList{"fifo target.json", "link state.json target.json"}
                                    << "state.json"
                                    << "unreadable"
                                    << "a FIFO, not a file";
    QTest::newRow("folder") << QStringList{"folder state.json"} << "state.json"
                            << "unreadable"
                            << "a folder, not a file";
    QTest::newRow("device") << QStringList{} << "/dev/null"
                            << "unreadable"
                            << "a device, not a file";
    QTest::newRow("unreadable file") << QStringList{"unreadable state.json"} << "state.json"
                                     << "unreadable"
                                     << "cannot be opened: ";
}

void tst_StateFiles::readTellsEntriesApart()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, path);
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    if (needsPermissions(entries) && !permissionsEnforced())
        QSKIP("this user reads through permissions; run on the simulated device");
    QVERIFY(makeEntries(entries));
    const QString fullPath = QDir(m_dir->path()).filePath(path);

    bool returnedAtOnce = false;
    const StateFile::Reading reading = readAside(
        fullPath, [&] { return StateFile::read(fullPath); }, returnedAtOnce);

    QVERIFY2(returnedAtOnce, "the read waited for a writer");
    QCOMPARE(kindName(reading.kind), kind);
    QCOMPARE(reading.object, kind == "object" ? QJsonObject({{"Old", true}}) : QJsonObject());
    QVERIFY2(reading.reason.startsWith(reason) && reading.reason.isEmpty() == reason.isEmpty(),
             qPrintable(reading.reason));
}

void tst_StateFiles::keepDamagedCopy_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("content"); // written to `path` when not null
    QTest::addColumn<bool>("copied");

    const QByteArray cut = QByteArray(R"({"FromVersion": "1.1)") + QByteArray(16, '\0');
    const QStringList none;
    const QString state = QStringLiteral("state.json");
    QTest::newRow("damaged bytes") << none << state << cut << true;
    QTest::newRow("an earlier copy is replaced")
        << QStringList{"file state.json.damaged"} << state << QByteArray("[1, 2]") << true;
    QTest::newRow("through a link") << QStringList{"link state.json target.json"} << state << cut << true;
    QTest::newRow("larger than the size limit")
        << none << state << QByteArray(StateFile::kMaxBytes + 1, ' ') << false;
    QTest::newRow("missing") << none << state << QByteArray() << false;
    QTest::newRow("FIFO") << QStringList{"fifo state.json"} << state << QByteArray() << false;
    QTest::newRow("unreadable") << QStringList{"unreadable state.json"} << state << QByteArray() << false;
    QTest::newRow("folder refuses new files")
        << QStringList{"folder closed", "file closed/state.json", "lock closed"} << "closed/state.json"
        << QByteArray() << false;
    QTest::newRow("folder refuses new files, an earlier copy is rewritten")
        << QStringList{"folder closed", "file closed/state.json", "file closed/state.json.damaged",
                       "lock closed"}
        << "closed/state.json" << QByteArray() << true;
}

void tst_StateFiles::keepDamagedCopy()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, path);
    QFETCH(QByteArray, content);
    QFETCH(bool, copied);
    if (needsPermissions(entries) && !permissionsEnforced())
        QSKIP("this user writes through permissions; run on the simulated device");
    const QString fullPath = m_dir->filePath(path);
    const QString copyPath = fullPath + QStringLiteral(".damaged");
    QVERIFY(makeEntries(entries));
    if (!content.isNull())
        writeFile(fullPath, content);
    const bool regular = QFileInfo(fullPath).isFile();
    const QByteArray original = regular ? readFile(fullPath) : QByteArray();
    const QByteArray earlierCopy = readFile(copyPath);
    QStringList expectedEntries = entriesOfTestFolder();
    if (copied && !expectedEntries.contains(path + QStringLiteral(".damaged"))) {
        expectedEntries << path + QStringLiteral(".damaged");
        expectedEntries.sort();
    }

    bool returnedAtOnce = false;
    const QString copy = readAside(
        fullPath, [&] { return StateFile::keepDamagedCopy(fullPath); }, returnedAtOnce);

    QVERIFY2(returnedAtOnce, "the copy waited for a writer");
    QCOMPARE(copy, copied ? copyPath : QString());
    QCOMPARE(readFile(copyPath), copied ? original : earlierCopy);
    if (regular)
        QCOMPARE(readFile(fullPath), original);
    QCOMPARE(entriesOfTestFolder(), expectedEntries);
}

void tst_StateFiles::canWriteAgreesWithWrite_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("target"); // the file the write lands in
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("inPlace"); // for a target that existed: rewritten rather than replaced

    const QStringList none;
    const QString state = QStringLiteral("state.json");
    const QString closedState = QStringLiteral("closed/state.json");
    QTest::newRow("absent, writable folder") << none << state << state << true << false;
    QTest::newRow("absent, read-only folder")
        << QStringList{"folder closed", "lock closed"} << closedState << closedState << false << false;
    QTest::newRow("writable file, writable folder")
        << QStringList{"file state.json"} << state << state << true << false;
    QTest::newRow("writable file, read-only folder")
        << QStringList{"folder closed", "file closed/state.json", "lock closed"} << closedState << closedState
        << true << true;
    QTest::newRow("read-only file, writable folder")
        << QStringList{"read-only state.json"} << state << state << false << false;
    QTest::newRow("read-only file, read-only folder")
        << QStringList{"folder closed", "read-only closed/state.json", "lock closed"} << closedState
        << closedState << false << false;
    QTest::newRow("FIFO, writable folder")
        << QStringList{"fifo state.json"} << state << state << false << false;
    QTest::newRow("FIFO, read-only folder")
        << QStringList{"folder closed", "fifo closed/state.json", "lock closed"} << closedState << closedState
        << false << false;
    QTest::newRow("folder at the path")
        << QStringList{"folder state.json"} << state << state << false << false;
    QTest::newRow("missing folder") << none << "gone/state.json"
                                    << "gone/state.json" << false << false;
    QTest::newRow("link to a writable file") << QStringList{"file target.json", "link state.json target.json"}
                                             << state << "target.json" << true << false;
    QTest::newRow("link to a writable file in a read-only folder")
        << QStringList{"folder closed", "file closed/target.json", "link state.json closed/target.json",
                       "lock closed"}
        << state << "closed/target.json" << true << true;
    QTest::newRow("link to a read-only file")
        << QStringList{"read-only target.json", "link state.json target.json"} << state << "target.json"
        << false << false;
    QTest::newRow("dangling link, writable folder")
        << QStringList{"link state.json target.json"} << state << "target.json" << true << false;
    QTest::newRow("dangling link into a read-only folder")
        << QStringList{"folder closed", "link state.json closed/target.json", "lock closed"} << state
        << "closed/target.json" << false << false;
    QTest::newRow("link to a FIFO") << QStringList{"fifo target.json", "link state.json target.json"} << state
                                    << "target.json" << false << false;
    QTest::newRow("link to a device")
        << QStringList{"link state.json /dev/null"} << state << "/dev/null" << false << false;
    QTest::newRow("link loop") << QStringList{"link state.json state.json"} << state << state << false
                               << false;
}

void tst_StateFiles::canWriteAgreesWithWrite()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, path);
    QFETCH(QString, target);
    QFETCH(bool, writable);
    QFETCH(bool, inPlace);
    if (needsPermissions(entries) && !permissionsEnforced())
        QSKIP("this user writes through permissions; run on the simulated device");
    QVERIFY(makeEntries(entries));
    const QString fullPath = QDir(m_dir->path()).filePath(path);
    const QString fullTarget = QDir(m_dir->path()).filePath(target);
    const EntryState pathBefore = EntryState::of(fullPath);
    const EntryState targetBefore = EntryState::of(fullTarget);
    const QByteArray contentBefore = targetBefore.type == S_IFREG ? readFile(fullTarget) : QByteArray();
    QStringList expectedEntries = entriesOfTestFolder();

    const bool canWrite = StateFile::canWrite(fullPath);
    const bool written = StateFile::writeObject(fullPath, QJsonObject{{"New", 1}});

    QCOMPARE(canWrite, writable);
    QCOMPARE(written, writable);
    QCOMPARE(EntryState::of(fullPath).type == S_IFLNK, pathBefore.type == S_IFLNK);
    if (written) {
        QCOMPARE(readFile(fullTarget), kNewContent);
        if (targetBefore.type != 0)
            QCOMPARE(EntryState::of(fullTarget).inode == targetBefore.inode, inPlace);
        else
            expectedEntries << target;
    } else {
        QCOMPARE(EntryState::of(fullTarget).type, targetBefore.type);
        if (targetBefore.type == S_IFREG)
            QCOMPARE(readFile(fullTarget), contentBefore);
    }
    expectedEntries.sort();
    QCOMPARE(entriesOfTestFolder(), expectedEntries);
}

void tst_StateFiles::removeStaleTemporaries_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("removed");

    const QString stateFile = QStringLiteral("file OTAMessage.result");
    const QStringList none;
    QTest::newRow("letters and digits")
        << QStringList{stateFile, "file OTAMessage.result.Ab12Cd"} << QStringList{"OTAMessage.result.Ab12Cd"};
    QTest::newRow("lower-case letters")
        << QStringList{stateFile, "file OTAMessage.result.abcdef"} << QStringList{"OTAMessage.result.abcdef"};
    QTest::newRow("digits") << QStringList{stateFile, "file OTAMessage.result.123456"}
                            << QStringList{"OTAMessage.result.123456"};
    QTest::newRow("state file itself absent")
        << QStringList{"file OTAMessage.result.x1Y2z3"} << QStringList{"OTAMessage.result.x1Y2z3"};
    QTest::newRow("several among others")
        << QStringList{stateFile, "file OTAMessage.result.AAAAAA", "file OTAMessage.result.bak",
                       "file OTAMessage.result.zzzzz9", "file update_check.journal"}
        << QStringList{"OTAMessage.result.AAAAAA", "OTAMessage.result.zzzzz9"};
    QTest::newRow("five characters") << QStringList{stateFile, "file OTAMessage.result.Ab12C"} << none;
    QTest::newRow("seven characters") << QStringList{stateFile, "file OTAMessage.result.Ab12Cde"} << none;
    QTest::newRow("backup") << QStringList{stateFile, "file OTAMessage.result.bak"} << none;
    QTest::newRow("journal") << QStringList{stateFile, "file update_check.journal"} << none;
    QTest::newRow("the other state file's temporary")
        << QStringList{stateFile, "file OTA_UpdateConfig.json.Ab12Cd"} << none;
    QTest::newRow("no dot before the suffix")
        << QStringList{stateFile, "file OTAMessage.resultxAb12Cd"} << none;
    QTest::newRow("something before the name")
        << QStringList{stateFile, "file xOTAMessage.result.Ab12Cd"} << none;
    QTest::newRow("punctuation") << QStringList{stateFile, "file OTAMessage.result.Ab-2Cd"} << none;
    QTest::newRow("letter outside ASCII") << QStringList{stateFile, "file OTAMessage.result.Ab12Cé"} << none;
    QTest::newRow("folder") << QStringList{stateFile, "folder OTAMessage.result.Ab12Cd"} << none;
    QTest::newRow("link to a file") << QStringList{stateFile, "file kept",
                                                   "link OTAMessage.result.Ab12Cd kept"}
                                    << none;
    QTest::newRow("FIFO") << QStringList{stateFile, "fifo OTAMessage.result.Ab12Cd"} << none;
    QTest::newRow("in a subfolder") << QStringList{stateFile, "folder sub",
                                                   "file sub/OTAMessage.result.Ab12Cd"}
                                    << none;
}

void tst_StateFiles::removeStaleTemporaries()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, removed);
    QVERIFY(makeEntries(entries));
    QStringList expectedEntries = entriesOfTestFolder();
    QStringList removedPaths;
    for (const QString &name : removed) {
        expectedEntries.removeOne(name);
        removedPaths << m_dir->filePath(name);
    }

    QStringList reported =
        StateFile::removeStaleTemporaries(m_dir->filePath(QStringLiteral("OTAMessage.result")));

    reported.sort();
    QCOMPARE(reported, removedPaths);
    QCOMPARE(entriesOfTestFolder(), expectedEntries);
}

QTEST_MAIN(tst_StateFiles)
#include "tst_statefiles.moc"
