/*
 * Checks how the plan of a start is counted in commands per section, how those steps are placed in
 * the whole update across its restarts, and how that placement is kept in the result's JSON. The
 * first test takes its plan from planStart() with a payload folder on disk; the second builds
 * plans from CountedJob objects, so that only the numbers matter. Expected values are short texts:
 * stepsOf() turns them into steps, and wordsOf() turns steps back into text for comparing.
 */
#include "job.h"
#include "plannedsteps.h"
#include "progressplan.h"
#include "steps.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A job of a section that runs `commands` commands and nothing else.
class CountedJob : public Job
{
public:
    // Makes one step with a single empty command for each count, so the total is exactly
    // `commands`; 0 gives a job without steps.
    CountedJob(SectionId section, int commands) : Job(UpdatePaths()), m_section(section)
    {
        for (int i = 0; i < commands; ++i)
            m_steps << Step{{}, {Command{}}, {}};
    }
    QString description() const override { return sectionName(m_section); }
    std::optional<SectionId> section() const override { return m_section; }
    // Present so that the class can be created; these tests count the job's commands and do not
    // run it.
    JobOutcome run(JobReport &) override { return JobOutcome::done(); }

private:
    SectionId m_section;
};

// A plan of the update with the steps' sections due, in the parts the sections' kinds put them in.
StartPlan planOf(const QList<PlannedStep> &due, bool autoMode)
{
    StartPlan plan;
    // Both parts are always put in the plan, even when no section falls into one, so the code
    // under test also meets empty parts.
    PlanPart first{PlanPart::Kind::RestartsFirst, {}, autoMode};
    PlanPart rest{PlanPart::Kind::Rest, {}, autoMode};
    // The section's kind picks the part, and the order of `due` is kept within each.
    for (const PlannedStep &step : due)
        (sectionKind(step.section).restartsFirst ? first : rest).jobs
            << std::make_shared<CountedJob>(step.section, step.commands);
    plan.parts = {first, rest};
    return plan;
}

// Writes a step as section:commands@part, with "!" when an earlier start has done it: the kernel's
// one command in part 0 becomes "Kernel:1@0", or "Kernel:1@0!" after the restart.
QStringList wordsOf(const QList<PlannedStep> &steps)
{
    QStringList words;
    for (const PlannedStep &step : steps)
        words << QStringLiteral("%1:%2@%3%4")
                     .arg(sectionName(step.section))
                     .arg(step.commands)
                     .arg(step.part)
                     .arg(step.doneEarlier ? "!" : "");
    return words;
}

} // namespace

// The progress of a start as its plan counts it, and the record of the whole update across its starts.
class tst_ProgressPlan : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void plannedSteps_data();
    void plannedSteps();
    void wholeUpdate_data();
    void wholeUpdate();
    void wholeUpdateRecord_data();
    void wholeUpdateRecord();

private:
    void writePayload(const QString &folder, const QStringList &names);

    // Replaced by init() for every row, which also removes the old folder, so payload files cannot
    // leak into the next count.
    std::unique_ptr<QTemporaryDir> m_dir;
    UpdatePaths m_paths;
};

void tst_ProgressPlan::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    // Points the plan at the temporary folder, where writePayload() puts its files.
    m_paths.applicationDir = m_dir->path();
}

// Makes the folder even when there are no names, which gives an empty payload rather than a
// missing one. The files are empty, as the expected counts depend on names and numbers only. A
// failed check leaves just this helper, though the test is marked as failed.
void tst_ProgressPlan::writePayload(const QString &folder, const QStringList &names)
{
    QVERIFY(QDir(m_dir->path()).mkpath(folder));
    for (const QString &name : names) {
        QFile file(m_dir->filePath(folder + QLatin1Char('/') + name));
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    }
}

void tst_ProgressPlan::plannedSteps_data()
{
    QTest::addColumn<QStringList>("due");
    // -1 stands for no Lib folder at all, 0 for an empty one.
    QTest::addColumn<int>("libraries");
    QTest::addColumn<QStringList>("drivers");
    // Section and command count, in run order. With three commands for each file and one for each
    // link, 500 libraries and 8 links give 500 * 3 + 8 = 1508, and 2 libraries give 14.
    QTest::addColumn<QStringList>("expected");

    const QStringList noDrivers;
    QTest::newRow("nothing due") << QStringList{} << 3 << noDrivers << QStringList{};
    QTest::newRow("kernel: one install")
        << QStringList{"Kernel"} << 0 << noDrivers << QStringList{"Kernel:1"};
    // Each file installed is copied, flushed and renamed: three commands.
    QTest::newRow("500 libraries and their 8 links")
        << QStringList{"Kernel", "Lib"} << 500 << noDrivers << QStringList{"Kernel:1", "Lib:1508"};
    QTest::newRow("no Lib folder: nothing to run")
        << QStringList{"Lib"} << -1 << noDrivers << QStringList{"Lib:0"};
    // Each module takes one command to remove and three to install, and the gadget three more: 2 *
    // 4 + 3 = 11, or 7 with a single module. The text file adds nothing.
    QTest::newRow("two modules: remove and install each, then the gadget")
        << QStringList{"Driver"} << 0 << QStringList{"a.ko", "b.ko", "notes.txt"} << QStringList{"Driver:11"};
    // AutoRun: the entry installed twice, the two old entries removed, the two start-up files installed.
    QTest::newRow("every section, in run order")
        << QStringList{"Lib", "AutoRun", "Kernel", "Driver", "Apt_Get"} << 2 << QStringList{"a.ko"}
        << QStringList{"Kernel:1", "AutoRun:14", "Apt_Get:3", "Driver:7", "Lib:14"};
}

void tst_ProgressPlan::plannedSteps()
{
    QFETCH(QStringList, due);
    QFETCH(int, libraries);
    QFETCH(QStringList, drivers);
    QFETCH(QStringList, expected);

    QStringList libraryNames;
    for (int i = 0; i < libraries; ++i)
        libraryNames << QStringLiteral("lib%1.so.0").arg(i);
    // A negative count has already left the list of names empty; here it also keeps the folder
    // from being made.
    if (libraries >= 0)
        writePayload(QStringLiteral("Lib"), libraryNames);
    if (!drivers.isEmpty())
        writePayload(QStringLiteral("Driver"), drivers);

    // QJsonObject keeps its keys sorted, so the order in which a row lists its sections is lost
    // here and the run order has to come from the plan.
    QJsonObject config;
    // 9.9 lies above the FromVersion 1.1.1 passed below, so every section named by the row is due.
    for (const QString &name : due)
        config.insert(name, QJsonObject{{"NeedUpdate", true}, {"BeforeVersion", "9.9"}});
    const StartPlan plan = planStart({{"OTADownloaded", true}, {"FromVersion", "1.1.1"}}, true,
                                     UpdateConfig::fromJson(config), m_paths, false);
    // Only section and count are compared; parts are the subject of the next test.
    QStringList planned;
    for (const PlannedStep &step : plan.progressSteps())
        planned << QStringLiteral("%1:%2").arg(sectionName(step.section)).arg(step.commands);
    QCOMPARE(planned, expected);
}

// The starts of a full update with a restart after the kernel, as each start sees the whole update from the
// record the first start wrote and from what is still due: before and after a power cut, after the restart,
// and at a retry.
void tst_ProgressPlan::wholeUpdate_data()
{
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<QString>("due");
    QTest::addColumn<bool>("autoMode");
    // The number the first part of this start gets when no record applies; the rows that follow
    // the legacy preparation pass 1, since that start was part 0.
    QTest::addColumn<int>("firstPart");
    QTest::addColumn<QString>("whole");

    // Counts without parts are what a start finds due; the text below adds the part each step
    // belongs to.
    const QString all = QStringLiteral("Kernel:1 AutoRun:6 Apt_Get:3 Driver:3 Lib:10");
    const QString recorded = QStringLiteral("Kernel:1@0 AutoRun:6@0 Apt_Get:3@1 Driver:3@1 Lib:10@1");
    QTest::newRow("first start: the kernel and start-up files, a restart, the rest")
        << QString() << all << true << 0 << recorded;
    // All steps land in part 0 here, although the plan still holds its two separate parts.
    QTest::newRow("without the switch there is no restart in between")
        << QString() << all << false << 0 << "Kernel:1@0 AutoRun:6@0 Apt_Get:3@0 Driver:3@0 Lib:10@0";
    // The first part of the plan is empty and takes no number, so the rest starts at 0 and not at
    // 1.
    QTest::newRow("nothing restarts before the system packages")
        << QString() << "Apt_Get:3 Lib:10" << true << 0 << "Apt_Get:3@0 Lib:10@0";
    QTest::newRow("a power cut in the first start: the same plan")
        << recorded << all << true << 0 << recorded;
    // Steps that were recorded but are no longer due come back marked as done, and the due ones
    // keep their recorded part 1 although this start counts from 0.
    QTest::newRow("after the restart: the first start's steps are done")
        << recorded << "Apt_Get:3 Driver:3 Lib:10" << true << 0
        << "Kernel:1@0! AutoRun:6@0! Apt_Get:3@1 Driver:3@1 Lib:10@1";
    // Recorded steps of an earlier part stay as done. Those of the libraries' own part that are
    // not due, Apt_Get and Driver, drop out of the whole.
    QTest::newRow("a retry of the libraries alone: still the second part")
        << recorded << "Lib:10" << true << 0 << "Kernel:1@0! AutoRun:6@0! Lib:10@1";
    // Counting from 1 moves both parts up: the kernel is in part 1 and the libraries are in part
    // 2.
    QTest::newRow("after the legacy preparation's restart")
        << QString() << "Kernel:1 Lib:10" << true << 1 << "Kernel:1@1 Lib:10@2";
    QTest::newRow("after the legacy preparation, a power cut in the kernel's start")
        << "Kernel:1@1 Lib:10@2"
        << "Kernel:1 Lib:10" << true << 1 << "Kernel:1@1 Lib:10@2";
    QTest::newRow("after the legacy preparation and the kernel")
        << "Kernel:1@1 Lib:10@2"
        << "Lib:10" << true << 1 << "Kernel:1@1! Lib:10@2";
    // The due section does not occur in the record, so the result comes from the plan alone and
    // nothing is marked as done.
    QTest::newRow("a record of other steps is not used") << "Kernel:1@0 Lib:10@1"
                                                         << "Apt_Get:3" << true << 0 << "Apt_Get:3@0";
}

void tst_ProgressPlan::wholeUpdate()
{
    QFETCH(QString, recorded);
    QFETCH(QString, due);
    QFETCH(bool, autoMode);
    QFETCH(int, firstPart);
    QFETCH(QString, whole);

    // Skipping empty parts turns an empty text into an empty list; otherwise it would hold one
    // empty word and not match "no steps".
    const auto split = [](const QString &text) { return text.split(' ', Qt::SkipEmptyParts); };
    // The leading :: is needed because the test method of the same name hides the function under
    // test.
    QCOMPARE(
        wordsOf(::wholeUpdate(stepsOf(split(recorded)), planOf(stepsOf(split(due)), autoMode), firstPart)),
        split(whole));
}

// The record in the result file: read back as written, for the update it was written for only.
void tst_ProgressPlan::wholeUpdateRecord_data()
{
    QTest::addColumn<QJsonValue>("fromVersion");
    // Entries put over the result after the record is written, so a row can spoil either the
    // record or the version around it.
    QTest::addColumn<QJsonObject>("changes");
    QTest::addColumn<QString>("read");

    const QString written = QStringLiteral("Kernel:1@0 Lib:10@1");
    QTest::newRow("as written") << QJsonValue("1.1.1") << QJsonObject() << written;
    QTest::newRow("no FromVersion, as a board from 1.0.7 has") << QJsonValue() << QJsonObject() << written;
    // The record was written for 1.1.1 and the result now says 1.2.0, so reading gives no steps.
    QTest::newRow("another update") << QJsonValue("1.1.1") << QJsonObject{{"FromVersion", "1.2.0"}}
                                    << QString();
    // A null in the record's place reads as no steps.
    QTest::newRow("no record") << QJsonValue("1.1.1") << QJsonObject{{"UpdateParts", QJsonValue()}}
                               << QString();
    // The version matches here, so the section name that is not known is what makes the reading
    // come back empty.
    QTest::newRow("an unknown section: not a whole record")
        << QJsonValue("1.1.1")
        << QJsonObject{{"UpdateParts",
                        QJsonObject{{"FromVersion", "1.1.1"},
                                    {"Steps", QJsonArray{QJsonObject{
                                                  {"Section", "Kernal"}, {"Commands", 1}, {"Part", 0}}}}}}}
        << QString();
}

void tst_ProgressPlan::wholeUpdateRecord()
{
    QFETCH(QJsonValue, fromVersion);
    QFETCH(QJsonObject, changes);
    QFETCH(QString, read);

    // Entries that have nothing to do with the record lie beside it, as read() takes the whole
    // result object.
    QJsonObject result{{"OTADownloaded", true}, {"Unknown", 7}};
    if (!fromVersion.isUndefined())
        result.insert("FromVersion", fromVersion);
    // Written with the row's original version; the changes must come afterwards, or this insert
    // would replace a record that the row has spoilt.
    result.insert(UpdatePartsRecord::kKey,
                  UpdatePartsRecord::toJson(stepsOf({"Kernel:1@0", "Lib:10@1"}), fromVersion));
    for (auto change = changes.constBegin(); change != changes.constEnd(); ++change)
        result.insert(change.key(), change.value());
    // The texts carry parts but no "!", so steps read back must keep their part and not count as
    // done earlier.
    QCOMPARE(wordsOf(UpdatePartsRecord::read(result)), read.split(' ', Qt::SkipEmptyParts));
}

// No window is made here, so a QCoreApplication is enough and the tests need no display.
QTEST_GUILESS_MAIN(tst_ProgressPlan)
#include "tst_progressplan.moc"
