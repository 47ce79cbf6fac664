/*
 * Checks how an update run reads and writes its two JSON state files: a configuration with five
 * sections in the application folder, and a result file at a fixed path. For each row init clears
 * the result folder and creates a run on a new temporary folder. A test then writes a file, has
 * the run read it, and compares the parsed values, the kept JSON object or the bytes written back.
 * Failure tests withdraw permissions, which cleanup must restore before the next init can delete
 * files. Two tables cover version numbers and the rule for when a section is due.
 */
#include "checkrunenvdialog.h"
#include "statefilekit.h"
#include "updaterecorder.h"
#include "updaterecords.h"
#include "updaterun.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The update's records in its two state files: what a start reads from them, what it writes back and what
// a failed write leaves. Runs on the simulated device: /usr/local/Pellavo is a throw-away folder of this run.
class tst_UpdateRecords : public QObject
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

private:
    // New for each row. It serves as the run's application folder and so holds the configuration
    // file.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared before the run that is constructed with it, so it is destroyed after that run.
    UpdateRecorder m_log;
    std::unique_ptr<UpdateRun> m_run;
};

namespace {

const QString kPellavo = QStringLiteral("/usr/local/Pellavo");
const QString kResultPath = QStringLiteral("/usr/local/Pellavo/OTAMessage.result");

// Takes raw JSON values instead of a bool and a string, so that the tables can also build sections
// with wrong types, such as a NeedUpdate of 1 or a BeforeVersion of 116.
QJsonObject section(const QJsonValue &needUpdate, const QJsonValue &beforeVersion)
{
    return QJsonObject{{"NeedUpdate", needUpdate}, {"BeforeVersion", beforeVersion}};
}

} // namespace

void tst_UpdateRecords::init()
{
    // Has to precede the deletions: if the folder is absent, the row ends here with a hint on
    // where to run the test.
    QVERIFY2(QFileInfo(kPellavo).isDir(), "run this test on the simulated device (the sandbox)");
    // Hidden files are removed too, so that nothing left by an earlier row upsets the directory
    // listings compared later. Subfolders are not touched.
    for (const QString &name : QDir(kPellavo).entryList(QDir::Files | QDir::Hidden))
        QVERIFY(QFile::remove(kPellavo + QLatin1Char('/') + name));
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    m_run = std::make_unique<UpdateRun>(m_log, false);
    // Moves the configuration file into the temporary folder. The result file stays at its fixed
    // path, which is why that folder had to be emptied above.
    m_run->setApplicationDir(m_dir->path());
}

void tst_UpdateRecords::cleanup()
{
    // Runs after failed and skipped rows as well. Without write permission on the folders, the
    // next init could not delete the old files and the temporary folder could not remove its
    // contents.
    QFile::setPermissions(kPellavo, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Still null if init stopped before creating it.
    if (m_dir)
        QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The run goes before the folder it was pointed at.
    m_run.reset();
    m_dir.reset();
}

void tst_UpdateRecords::versionNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");

    QTest::newRow("1.0.7") << "1.0.7" << 107;
    QTest::newRow("1.1.0") << "1.1.0" << 110;
    QTest::newRow("1.1.1") << "1.1.1" << 111;
    QTest::newRow("1.1.6") << "1.1.6" << 116;
    // The dots are dropped and the digits joined without any weighting, so 1.10.0 gives 1100. The
    // result depends on how many digits are written: 2.0 gives 20, which is less than the 107 of
    // 1.0.7.
    QTest::newRow("parts joined as written") << "1.10.0" << 1100;
    QTest::newRow("two parts") << "2.0" << 20;
    QTest::newRow("no dots") << "116" << 116;
    QTest::newRow("empty") << "" << 0;
    // One character that is not part of a number makes the whole result 0; the digits around it
    // are not used.
    QTest::newRow("leading letter") << "v1.1.6" << 0;
    QTest::newRow("suffix") << "1.1.6-beta" << 0;
    // The largest 32-bit int still converts. One more, 2147483648, gives 0 instead of wrapping
    // round.
    QTest::newRow("largest int") << "2147.483.647" << 2147483647;
    QTest::newRow("overflow") << "2147.483.648" << 0;
    QTest::newRow("far beyond int") << "99.99.99.99.99" << 0;
    // A leading minus survives the joining: "-1.0" becomes "-10" and is read as a negative number.
    QTest::newRow("negative") << "-1.0" << -10;
}

void tst_UpdateRecords::versionNumber()
{
    QFETCH(QString, text);
    QFETCH(int, number);
    QCOMPARE(CheckRunEnvDialog::transVersionToInt(text), number);
}

void tst_UpdateRecords::dueRule_data()
{
    QTest::addColumn<bool>("needUpdate");
    QTest::addColumn<QString>("beforeVersion"); // null: the section names none
    QTest::addColumn<QString>("fromVersion");
    QTest::addColumn<bool>("due");

    // A section is due only if its flag is set and the version is strictly below the limit, so
    // 1.1.5 qualifies against 1.1.6 while 1.1.6 itself does not.
    QTest::newRow("below") << true << "1.1.6"
                           << "1.1.5" << true;
    QTest::newRow("equal is not due") << true << "1.1.6"
                                      << "1.1.6" << false;
    QTest::newRow("above") << true << "1.1.6"
                           << "1.1.7" << false;
    QTest::newRow("not needed") << false << "1.1.6"
                                << "1.1.5" << false;
    // With no limit named, the default of the section object applies. This row and the next
    // enclose it: 1.1.0 is still due, 1.1.1 no longer.
    QTest::newRow("default limit 1.1.1 from 1.1.0") << true << QString() << "1.1.0" << true;
    QTest::newRow("default limit 1.1.1 from 1.1.1") << true << QString() << "1.1.1" << false;
    // Both sides parse to the same value, and equal is not below, so the set flag alone does not
    // make the section due.
    QTest::newRow("no version on either side never due") << true << "0"
                                                         << "0" << false;
}

void tst_UpdateRecords::dueRule()
{
    QFETCH(bool, needUpdate);
    QFETCH(QString, beforeVersion);
    QFETCH(QString, fromVersion);
    QFETCH(bool, due);
    UpdateSection section;
    section.needUpdate = needUpdate;
    // A null string, unlike an empty one, marks a section without a limit; skipping the assignment
    // leaves the object's default in force.
    if (!beforeVersion.isNull())
        section.beforeVersionNumber = Version::parse(beforeVersion);
    QCOMPARE(section.isDueFor(Version::parse(fromVersion)), due);
}

void tst_UpdateRecords::readConfig_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<bool>>("needUpdate");     // Kernel, AutoRun, Apt_Get, Driver, Lib
    QTest::addColumn<QList<int>>("beforeVersion");   // same order
    // True where no object is kept for the section, because it is absent or is some other JSON
    // type. An object whose values have wrong types still counts as present.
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

    // A NeedUpdate that is not a JSON boolean reads as false, so neither 1 nor "true" switches a
    // section on. A BeforeVersion that is present but not text gives 0, as for Apt_Get and Driver,
    // whereas the absent Lib gets the default 111.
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

    // Only Lib is an object here, so its flag is taken and just its missing limit falls back to
    // 111. An array, a number, a string and the absent Driver all give the full defaults and an
    // empty object.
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

    // What a run holds when the file names no section: nothing needed, limit 111. An empty file,
    // cut-off JSON and a top-level array must all end here, without part of the text being used.
    const QList<bool> defaults{false, false, false, false, false};
    const QList<int> defaultVersions{111, 111, 111, 111, 111};
    const QList<bool> allEmpty{true, true, true, true, true};
    QTest::newRow("empty file") << QByteArray() << defaults << defaultVersions << allEmpty;
    QTest::newRow("malformed") << QByteArray("{\"Kernel\": {\"NeedUpdate\": tru") << defaults
                               << defaultVersions << allEmpty;
    QTest::newRow("top level array") << QByteArray("[{\"Kernel\": {\"NeedUpdate\": true}}]") << defaults
                                     << defaultVersions << allEmpty;
}

void tst_UpdateRecords::readConfig()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<bool>, needUpdate);
    QFETCH(QList<int>, beforeVersion);
    QFETCH(QList<bool>, sectionIsEmpty);

    const QString path = m_dir->filePath(QStringLiteral("OTA_UpdateConfig.json"));
    writeBytes(path, text);
    m_run->readConfig();

    for (SectionId id : kSectionsInRunOrder) {
        // The table columns are indexed by the enumerator's value and not by the run order this
        // loop follows. Renumbering SectionId therefore means reordering every row.
        const int i = int(id);
        QCOMPARE(m_run->records().config().section(id).needUpdate, needUpdate.at(i));
        QCOMPARE(m_run->records().config().section(id).beforeVersion, beforeVersion.at(i));
        QCOMPARE(m_run->records().config().sectionObject(id).isEmpty(), sectionIsEmpty.at(i));
    }
}

void tst_UpdateRecords::readConfigKeepsStateWhenFileMissing()
{
    const QString path = m_dir->filePath(QStringLiteral("OTA_UpdateConfig.json"));
    writeBytes(path, QJsonDocument(QJsonObject{{"Kernel", section(true, "1.2.0")}}).toJson());
    m_run->readConfig();
    QVERIFY(QFile::remove(path));

    // With the file gone, the second read must change nothing: the flag, the limit 120 parsed from
    // 1.2.0 and the raw section object all stay as first read.
    m_run->readConfig();

    QCOMPARE(m_run->records().config().section(SectionId::Kernel).needUpdate, true);
    QCOMPARE(m_run->records().config().section(SectionId::Kernel).beforeVersion, 120);
    QCOMPARE(m_run->records().config().sectionObject(SectionId::Kernel).value("BeforeVersion").toString(),
             QStringLiteral("1.2.0"));
}

void tst_UpdateRecords::filesFollowApplicationDir()
{
    // A run that was never given an application folder falls back to the fixed one.
    const UpdateRun unplaced(m_log, false);
    QCOMPARE(unplaced.paths().configFile(), kPellavo + "/OTA_UpdateConfig.json");

    const QString dir = m_dir->path();
    QCOMPARE(m_run->paths().configFile(), dir + "/OTA_UpdateConfig.json");
    // The extra parentheses keep the commas of the braced lists from splitting the macro's
    // arguments.
    QCOMPARE((QStringList{m_run->paths().kernelDir(), m_run->paths().driverDir(), m_run->paths().libDir(),
                          m_run->paths().autoRunDir()}),
             (QStringList{dir + "/Kernel", dir + "/Driver", dir + "/Lib", dir + "/AutoRun"}));
    // The result file does not move with the application folder.
    QCOMPARE(m_run->paths().resultFile, kResultPath);
}

void tst_UpdateRecords::saveConfigWritesAllSectionsAndKeepsExtraKeys()
{
    const QString path = m_dir->filePath(QStringLiteral("OTA_UpdateConfig.json"));
    QJsonObject kernel = section(true, "1.1.6");
    kernel.insert("Note", "keep me");
    // Each entry tests one case: Kernel carries an extra key, Lib stays unchanged, Driver is not
    // an object and Vendor is unknown. Apt_Get and AutoRun are left out so that the save has to
    // add them.
    writeBytes(path, QJsonDocument(QJsonObject{
                                       {"Kernel", kernel},
                                       {"Lib", section(true, "1.1.6")},
                                       {"Driver", QJsonArray{1, 2}},
                                       {"Vendor", QJsonObject{{"Build", 42}}},
                                   })
                         .toJson(QJsonDocument::Compact));
    m_run->readConfig();
    // Only NeedUpdate may change through this: the expected text has it as false, with
    // BeforeVersion and Note as they were.
    m_run->records().config().markDone(SectionId::Kernel);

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
    // Compared as bytes, since comparing parsed objects would not notice a change in indentation,
    // key order or the final line break.
    QCOMPARE(readBytesOf(path), expected);
    // After a successful save the object in memory equals the file, including the two empty
    // sections that were added.
    QCOMPARE(m_run->records().config().toJson(), QJsonDocument::fromJson(expected).object());
}

void tst_UpdateRecords::saveConfigCreatesMissingFile()
{
    const QString path = m_dir->filePath(QStringLiteral("OTA_UpdateConfig.json"));
    // Nothing is there to read, so the new run holds no sections. The save still writes all five,
    // as empty objects, without putting the defaults false and 1.1.1 into the file.
    m_run->readConfig();

    QVERIFY(m_run->saveConfig());

    const QJsonObject empty;
    QCOMPARE(
        QJsonDocument::fromJson(readBytesOf(path)).object(),
        (QJsonObject{
            {"Apt_Get", empty}, {"AutoRun", empty}, {"Driver", empty}, {"Kernel", empty}, {"Lib", empty}}));
}

void tst_UpdateRecords::saveConfigFailureLeavesFileAndObject_data()
{
    // The word file takes write permission from the file, both takes it from the folder as well,
    // and missing points the run at a folder that does not exist.
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("write-protected file") << "file";
    QTest::newRow("write-protected file, folder not writable") << "both";
    QTest::newRow("folder missing") << "missing";
}

void tst_UpdateRecords::saveConfigFailureLeavesFileAndObject()
{
    QFETCH(QString, obstacle);
    QString path = m_dir->filePath(QStringLiteral("OTA_UpdateConfig.json"));
    const QByteArray original = QJsonDocument(QJsonObject{{"Kernel", section(true, "1.1.6")}}).toJson();
    writeBytes(path, original);
    m_run->readConfig();
    m_run->records().config().markDone(SectionId::Kernel);

    if (obstacle == "file" || obstacle == "both") {
        // A user such as root writes regardless of permission bits, so the protected rows would
        // prove nothing and are skipped.
        if (!permissionsEnforcedIn(m_dir->path()))
            QSKIP("this user writes through permissions; run on the simulated device");
        // While the folder is still writable, a new file could be renamed over the protected one.
        // The save has to fail all the same, so the file's own permission counts.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
        // Read and execute keep the existing file reachable, while creating or renaming entries in
        // the folder is refused.
        if (obstacle == "both")
            QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner));
    } else {
        // The records were read from the real file beforehand; only the target of the save changes
        // now. The path is fetched again so that the checks below look at the new place.
        m_run->setApplicationDir(m_dir->filePath(QStringLiteral("gone")));
        path = m_run->paths().configFile();
    }

    QVERIFY(!m_run->saveConfig());

    QCOMPARE(readBytesOf(m_dir->filePath(QStringLiteral("OTA_UpdateConfig.json"))), original);
    // For the missing folder no file may have appeared; in the other rows this path is the
    // original file.
    QVERIFY(!QFileInfo::exists(path) || readBytesOf(path) == original);
    // No temporary or backup file may remain from the failed attempt, hidden ones included.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"OTA_UpdateConfig.json"});
}

void tst_UpdateRecords::readResult_data()
{
    QTest::addColumn<QByteArray>("text");
    // A missing OTADownloaded reads as true, but one that is present without being a JSON boolean
    // reads as false. So {} gives true, while "true" as text, 1 and null give false.
    QTest::addColumn<bool>("downloaded");
    // A missing FromVersion gives 107, the number of 1.0.7. One that is present but is not text,
    // or does not parse as a version, gives 0.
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
    // From here on the text is no JSON object and counts as one without keys, so both defaults
    // apply. In the cut-off row the complete false before the break is not used either.
    QTest::newRow("empty file") << QByteArray() << true << 107;
    QTest::newRow("not JSON") << QByteArray("OTADownloaded=false") << true << 107;
    QTest::newRow("array") << QByteArray(R"([{"OTADownloaded": false}])") << true << 107;
    QTest::newRow("cut off") << QByteArray(R"({"OTADownloaded": false, "FromVer)") << true << 107;
}

void tst_UpdateRecords::readResult()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, downloaded);
    QFETCH(int, fromVersion);

    // Gives the run an object to forget. The final comparison then shows that each later read
    // replaces it, even where unusable text leaves only an empty object.
    writeBytes(kResultPath, R"({"Stale": true})");
    m_run->records().readResult();
    writeBytes(kResultPath, text);

    const OtaResultState state = m_run->records().readResult();

    QCOMPARE(state.downloaded, downloaded);
    QCOMPARE(state.fromVersion, fromVersion);
    QCOMPARE(m_run->records().result(), QJsonDocument::fromJson(text).object());
}

void tst_UpdateRecords::readResultMissingFileKeepsObject()
{
    writeBytes(kResultPath, R"({"Earlier": 1, "OTADownloaded": false, "FromVersion": "1.1.6"})");
    m_run->records().readResult();
    QVERIFY(QFile::remove(kResultPath));

    const OtaResultState state = m_run->records().readResult();

    // The returned state falls back to the defaults true and 107, although the kept object still
    // says false and 1.1.6. After a missing file the two no longer describe the same thing.
    QCOMPARE(state.downloaded, true);
    QCOMPARE(state.fromVersion, 107);
    QCOMPARE(m_run->records().result(),
             (QJsonObject{{"Earlier", 1}, {"OTADownloaded", false}, {"FromVersion", "1.1.6"}}));
}

void tst_UpdateRecords::finishCheckKeepsOtherKeys()
{
    // Unsorted, with nested and unknown keys: the write may change OTADownloaded and nothing else,
    // although the keys come out in ascending order.
    writeBytes(kResultPath, R"({"Zeta": [1, 2], "FromVersion": "1.1.6", "OTADownloaded": true,)"
                            R"( "Detail": {"Size": 12, "Name": "app"}})");
    m_run->records().readResult();
    // A copy, which writeFinishCheck updates through its argument. The last two checks show that
    // this copy and the run's own object both carry the new flag.
    QJsonObject result = m_run->records().result();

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
    QCOMPARE(readBytesOf(kResultPath), expected);
    QCOMPARE(result.value("OTADownloaded"), QJsonValue(false));
    QCOMPARE(m_run->records().result(), result);
}

void tst_UpdateRecords::finishCheckCreatesMissingFile()
{
    // With no file the object stays empty, so the flag is the only key written. The default
    // version 107 is returned to callers but does not reach the file.
    m_run->records().readResult();
    QJsonObject result = m_run->records().result();

    QVERIFY(m_run->writeFinishCheck(result));

    QCOMPARE(readBytesOf(kResultPath), QByteArray("{\n    \"OTADownloaded\": false\n}\n"));
}

void tst_UpdateRecords::finishCheckFailureLeavesFileAndObject_data()
{
    QTest::addColumn<bool>("fileExists");
    // Names what loses its write permission: the result file, its folder, or both.
    QTest::addColumn<QString>("protect");
    QTest::newRow("write-protected file") << true << "file";
    QTest::newRow("write-protected file, folder not writable") << true << "both";
    QTest::newRow("folder not writable, no file") << false << "folder";
}

void tst_UpdateRecords::finishCheckFailureLeavesFileAndObject()
{
    QFETCH(bool, fileExists);
    QFETCH(QString, protect);
    // Here every row depends on permissions, so the check comes first. It probes the temporary
    // folder because the answer concerns the user and not one particular folder.
    if (!permissionsEnforcedIn(m_dir->path()))
        QSKIP("this user writes through permissions; run on the simulated device");

    const QByteArray original = R"({"FromVersion": "1.1.6", "OTADownloaded": true})";
    if (fileExists)
        writeBytes(kResultPath, original);
    // Read while the permissions are still intact, so that only the write can fail. In the row
    // without a file this leaves an empty object.
    m_run->records().readResult();
    const QJsonObject before = m_run->records().result();
    QJsonObject result = before;
    if (protect == "file" || protect == "both")
        QVERIFY(QFile::setPermissions(kResultPath, QFile::ReadOwner));
    // With the folder closed, the row without a file has nowhere to create one, and the row with a
    // protected file can neither overwrite it nor replace it.
    if (protect == "folder" || protect == "both")
        QVERIFY(QFile::setPermissions(kPellavo, QFile::ReadOwner | QFile::ExeOwner));

    QVERIFY(!m_run->writeFinishCheck(result));

    // Neither the caller's copy nor the run's own object may take on the false flag when nothing
    // reached the disk; otherwise memory would claim a finished check that the next start does not
    // find.
    QCOMPARE(result, before);
    QCOMPARE(m_run->records().result(), before);
    // A failed write must not create the file either, not even an empty one.
    QCOMPARE(QFileInfo::exists(kResultPath), fileExists);
    if (fileExists)
        QCOMPARE(readBytesOf(kResultPath), original);
}

void tst_UpdateRecords::finishCheckWritesInPlaceWhenFolderRefusesNewFiles()
{
    // A board whose /usr/local/Pellavo belongs to root while the result file belongs to the desktop user.
    if (!permissionsEnforcedIn(m_dir->path()))
        QSKIP("this user writes through permissions; run on the simulated device");
    writeBytes(kResultPath, R"({"FromVersion": "1.1.6", "OTADownloaded": true})");
    // The inode identifies the file itself. Writing a new file and renaming it over the old one
    // would change the number, so an equal number at the end proves that the existing file was
    // written in place.
    const ino_t inode = EntryState::of(kResultPath).inode;
    // Only the folder is closed here; the file keeps its write permission. That is the difference
    // from the failing row with both protected, and the reason this write must succeed.
    QVERIFY(QFile::setPermissions(kPellavo, QFile::ReadOwner | QFile::ExeOwner));
    m_run->records().readResult();
    QJsonObject result = m_run->records().result();

    QVERIFY(m_run->writeFinishCheck(result));

    QCOMPARE(QJsonDocument::fromJson(readBytesOf(kResultPath)).object(),
             (QJsonObject{{"FromVersion", "1.1.6"}, {"OTADownloaded", false}}));
    QCOMPARE(EntryState::of(kResultPath).inode, inode);
    // The refused attempt to create a file beside it must leave nothing behind.
    QCOMPARE(QDir(kPellavo).entryList(QDir::Files | QDir::Hidden), QStringList{"OTAMessage.result"});
}

QTEST_MAIN(tst_UpdateRecords)
#include "tst_updaterecords.moc"
