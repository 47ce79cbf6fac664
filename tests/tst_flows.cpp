/*
 * Drives the update dialog and its update run in one process on a simulated device, and checks
 * what the log view, the journal and the recorded sudo commands hold afterwards. Each test row
 * gets a fresh application folder, an UpdateRun and a dialog built on it. The test puts payload
 * files into that folder, sets rules for how sudo answers, and then calls runSectionWork() or
 * startCheckEnv(). Some tests act while that call is still running, through timers and signals
 * handled inside it. The captured messages, the sudo log, the result file and the environment are
 * shared by the whole process, so they are reset or restored around the rows that use them.
 */
#include "checkrunenvdialog.h"
#include "checkrunenvthread.h"
#include "fixturefiles.h"
#include "heldstart.h"
#include "journal.h"
#include "kernelinstall.h"
#include "kernelpackage.h"
#include "simulateddevice.h"
#include "updaterun.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTranslator>

#include <memory>

using namespace DeviceCommands;

namespace {
// Messages since the last init(); packagesCarryOnWhenSudoCannotStart() counts those that contain
// "not started".
QStringList g_messages;

// Takes the place of the handler before it and passes nothing on, so a message is found in
// g_messages and not in the test's output.
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages << message;
}

// The tool's own language variables as the board's session sets them ("NAME=value", "NAME=" for none), for
// as long as it lives.
class BoardLanguage
{
public:
    // Saves all four variables before it changes one, so the destructor can bring back the state
    // from before. "LANG=de_DE.UTF-8" sets LANG, while "LC_ALL=" has an empty value and unsets
    // LC_ALL. A name outside the four would be changed but not restored.
    explicit BoardLanguage(const QStringList &assignments)
    {
        // A variable that is set but empty counts as set here and comes back empty, not unset.
        for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"}) {
            if (qEnvironmentVariableIsSet(name))
                m_before.insert(name, qgetenv(name));
            else
                m_unset << name;
        }
        for (const QString &assignment : assignments) {
            const QByteArray name = assignment.section('=', 0, 0).toUtf8();
            // Takes all that follows the first '=', so a value with a '=' of its own stays whole.
            const QByteArray value = assignment.section('=', 1).toUtf8();
            if (value.isEmpty())
                qunsetenv(name.constData());
            else
                qputenv(name.constData(), value);
        }
    }
    ~BoardLanguage()
    {
        for (auto variable = m_before.cbegin(); variable != m_before.cend(); ++variable)
            qputenv(variable.key().constData(), variable.value());
        // Variables that were not set must be removed: writing an empty value back would leave
        // them set.
        for (const QByteArray &name : m_unset)
            qunsetenv(name.constData());
    }
    // A copy would restore the environment a second time, over whatever had been set since.
    BoardLanguage(const BoardLanguage &) = delete;
    BoardLanguage &operator=(const BoardLanguage &) = delete;

private:
    QMap<QByteArray, QByteArray> m_before;
    QList<QByteArray> m_unset;
};
} // namespace

// The flows inside the dialog, on the simulated device: what the log view shows, how the kernel package
// is found and installed off the GUI thread, and a runner whose program cannot start.
class tst_Flows : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these slots in the order of their declaration, with init() and cleanup() around
    // every row of a test's _data() function.
    void initTestCase();
    void init();
    void cleanup();

    void installerThread_data();
    void installerThread();
    void installerFlagStaysFalseWhileWorking();
    void kernelLineRedrawnWhileInstalling();
    void kernelLineOnScreenAsTheLogDrawsIt();
    void kernelInstallFailureSaidInWords();
    void failedCommandSaidInTheBoardsLanguage_data();
    void failedCommandSaidInTheBoardsLanguage();
    void reasonReadInEnglishOnAGermanBoard_data();
    void reasonReadInEnglishOnAGermanBoard();
    void kernelCandidateChoice_data();
    void kernelCandidateChoice();
    void workCannotBeCutShort();
    void restingDialogCloses();
    void legacyPreparationLogLines_data();
    void legacyPreparationLogLines();
    void packagesCarryOnWhenSudoCannotStart();

private:
    // Paths relative to the test's application directory.
    void writeAppFile(const QString &relativePath, const QByteArray &content = "x");
    void setSudoRules(const QByteArray &rules);
    // One list per command, the program first and its arguments after it.
    QList<QStringList> recordedCommands() const;
    QStringList logLines() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    // Filled once by initTestCase() and needed by all tests, so it belongs to the test object and
    // not to the folder that init() replaces.
    QTemporaryDir m_systemLibraries;
    // Declared before the dialog, which is built on a reference to it: members are destroyed in
    // reverse order, so the dialog goes first, as in cleanup().
    std::unique_ptr<UpdateRun> m_update;
    std::unique_ptr<CheckRunEnvDialog> m_dialog;
};

// A failed check here keeps Qt Test from running the test functions, so without the simulated
// device no result file is removed and no command is started.
void tst_Flows::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("FAKE_SUDO_LOG"),
             "run this test on the simulated device (the sandbox)");
    provideSystemLibraries(m_systemLibraries.path());
    qInstallMessageHandler(captureMessage);
}

// Builds the objects in the order of their dependence: the folder, the update, then the dialog on
// the update. The application folder is set last but before a test writes to it or starts work.
void tst_Flows::init()
{
    g_messages.clear();
    // The sudo log and the result file lie outside the temporary folder and outlive a row. Left in
    // place, the commands of one row would show up in the recordedCommands() of the next.
    QFile::remove(qEnvironmentVariable("FAKE_SUDO_LOG"));
    QFile::remove(QStringLiteral("/usr/local/Pellavo/OTAMessage.result"));
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    m_update = std::make_unique<UpdateRun>(false);
    m_dialog = std::make_unique<CheckRunEnvDialog>(*m_update);
    holdStartBack(*m_dialog);
    m_update->setApplicationDir(m_dir->path());
}

// Runs after a failed row too, so its sudo rules do not reach the next one. The dialog is
// destroyed before the update it refers to, and the folder goes last, as the update's application
// directory is inside it.
void tst_Flows::cleanup()
{
    qunsetenv("FAKE_SUDO_RULES");
    m_dialog.reset();
    m_update.reset();
    m_dir.reset();
}

void tst_Flows::writeAppFile(const QString &relativePath, const QByteArray &content)
{
    writeFile(m_dir->filePath(relativePath), content);
}

// Stores the rules in the row's own folder. The leading :: is needed to reach the free function of
// the same name; without it the call would look for a member with two arguments.
void tst_Flows::setSudoRules(const QByteArray &rules)
{
    ::setSudoRules(m_dir->filePath(QStringLiteral("sudo-rules.json")), rules);
}

// Reads the log anew on each call, so a test can poll it while an install is still running.
QList<QStringList> tst_Flows::recordedCommands() const
{
    return readSudoLog(qEnvironmentVariable("FAKE_SUDO_LOG"));
}

// The view is looked up by its object name, which must stay the same in the dialog. Blank lines
// are dropped, so an empty view gives an empty list and not one empty line.
QStringList tst_Flows::logLines() const
{
    return m_dialog->findChild<QTextBrowser *>(QStringLiteral("process_textBrowser"))
        ->toPlainText()
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void tst_Flows::installerThread_data()
{
    QTest::addColumn<QString>("packageName");
    QTest::newRow("no package: nothing runs") << QString();
    QTest::newRow("package") << "linux-image-legacy-rockchip-rk3588_2.deb";
    // A space, $( ) and ; in the file name would be split or expanded by a shell that read them as
    // code. The recorded command must still equal installKernel() for the literal path.
    QTest::newRow("package path with shell characters") << "linux-image-legacy-rockchip-rk3588 $(id);x.deb";
}

// Uses the installer thread alone, without the dialog's update. Path and command are set before
// the start, and wait() joins the thread before the flag and the log are read.
void tst_Flows::installerThread()
{
    QFETCH(QString, packageName);
    const QString path = packageName.isEmpty() ? QString() : m_dir->filePath(packageName);
    CheckRunEnvThread thread;
    QCOMPARE(thread.getIsFinish(), false);

    thread.setFilePath(path);
    thread.setInstallCommand(KernelInstall::installCommand(path));
    thread.startInstall();
    QVERIFY(thread.wait(QDeadlineTimer(120000)));

    QCOMPARE(thread.getIsFinish(), true);
    // The syncs after the install are the update's, on the GUI thread, after the install's record.
    QList<QStringList> expected;
    // Without a path the expected list stays empty, yet the thread must still run to its end and
    // set the flag.
    if (!path.isEmpty())
        expected << installKernel(path);
    QCOMPARE(recordedCommands(), expected);
}

// A second install reads no end of the first: the flag is false from the start to the end of each.
void tst_Flows::installerFlagStaysFalseWhileWorking()
{
    // The install lasts 1.5 seconds, which leaves time to see its command in the log and find the
    // flag still false before it ends.
    setSudoRules(R"([{"match": ["sh", "-c"], "sleepMs": 1500}])");
    CheckRunEnvThread thread;
    const QString path = m_dir->filePath(QStringLiteral("linux-image-legacy-rockchip-rk3588_2.deb"));
    thread.setFilePath(path);
    thread.setInstallCommand(KernelInstall::installCommand(path));
    // The same thread object is started twice. In the second round the flag is true from the first
    // install, so startInstall() itself must set it back to false: the check follows at once.
    for (int install = 1; install <= 2; ++install) {
        thread.startInstall();
        QCOMPARE(thread.getIsFinish(), false);
        // The log is not cleared between the rounds, so it holds one command in the first and two
        // in the second.
        QTRY_VERIFY_WITH_TIMEOUT(recordedCommands().size() == install, 120000);
        QCOMPARE(thread.getIsFinish(), false);
        QVERIFY(thread.wait(QDeadlineTimer(120000)));
        QCOMPARE(thread.getIsFinish(), true);
    }
}

void tst_Flows::kernelLineRedrawnWhileInstalling()
{
    // The install lasts until the line has been redrawn often enough, however slowly a busy machine polls.
    const QString installEnds = m_dir->filePath(QStringLiteral("install-ends"));
    // The simulated install ends when the named file appears; the eighth redraw below creates it.
    setSudoRules(
        QStringLiteral(R"([{"match": ["sh", "-c"], "waitForFile": "%1"}])").arg(installEnds).toUtf8());
    auto *log = m_dialog->findChild<QTextBrowser *>(QStringLiteral("process_textBrowser"));
    log->append(QStringLiteral("Start checking..."));
    QStringList shown;
    int redrawn = 0;
    // runSectionWork() handles events while it waits for the install, so this slot records every
    // text the view takes on during the call.
    connect(log, &QTextBrowser::textChanged, this, [&] {
        // Clearing the view emits textChanged too; only the texts written after it are of
        // interest.
        if (log->toPlainText().isEmpty())
            return;
        shown << log->toPlainText();
        // Only kernel lines are counted, as && stops at the first false operand. Opening the file
        // for writing is enough to create it, and the temporary QFile closes it at once.
        if (shown.last().startsWith(QStringLiteral("Updating Kernel")) && ++redrawn == 8)
            QFile(installEnds).open(QIODevice::WriteOnly);
    });
    writeDebianPackage(m_dir->filePath(QStringLiteral("Kernel/linux-image-legacy-rockchip-rk3588_2.deb")),
                       QStringLiteral("linux-image-legacy-rockchip-rk3588"), QStringLiteral("2"));

    QVERIFY(m_update->runSectionWork(SectionId::Kernel));

    // The package chosen is shown until the first poll clears the log.
    while (!shown.isEmpty() && !shown.first().startsWith(QStringLiteral("Updating Kernel")))
        shown.removeFirst();
    // More than eight are allowed: the line may be redrawn again between the file's creation and
    // the end of the install.
    QVERIFY2(shown.size() >= 8, qPrintable(shown.join(" / ")));
    // The dots repeat after six polls: poll 5 shows 16 dots, poll 6 has 6 % 6 = 0 and shows 1
    // again, and poll 7 shows 3. Eight redraws therefore cover the wrap.
    const QList<int> dotCounts{1, 3, 5, 7, 11, 16};
    for (int poll = 0; poll < shown.size(); ++poll)
        QCOMPARE(shown.at(poll), "Updating Kernel" + QString(dotCounts.at(poll % 6), QLatin1Char('.')));
    // Each redraw replaces the whole log, so "Start checking..." is gone and one line is left.
    QCOMPARE(logLines(), QStringList{shown.last()});
    QVERIFY(m_update->kernelInstaller()->getIsFinish());
}

// Only the line's strip of the view is redrawn while the kernel installs: the screen must still show what
// the log view draws afresh, whatever the line before was.
void tst_Flows::kernelLineOnScreenAsTheLogDrawsIt()
{
    // The install lasts until the log view has been compared often enough, however slowly a busy machine
    // draws it.
    const QString installEnds = m_dir->filePath(QStringLiteral("install-ends"));
    setSudoRules(
        QStringLiteral(R"([{"match": ["sh", "-c"], "waitForFile": "%1"}])").arg(installEnds).toUtf8());
    writeDebianPackage(m_dir->filePath(QStringLiteral("Kernel/linux-image-legacy-rockchip-rk3588_2.deb")),
                       QStringLiteral("linux-image-legacy-rockchip-rk3588"), QStringLiteral("2"));
    m_dialog->show();
    // The pixels are read from the window on the screen, so it must be exposed before the first
    // sample.
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    auto *log = m_dialog->findChild<QTextBrowser *>(QStringLiteral("process_textBrowser"));
    // Delivers the pending update requests first, so that a repaint already asked for is in the
    // window when it is read. The viewport's corner is mapped to the dialog because grabWindow()
    // counts from the window's own corner.
    const auto onScreen = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        const QRect area(log->viewport()->mapTo(m_dialog.get(), QPoint()), log->viewport()->size());
        return m_dialog->screen()
            ->grabWindow(m_dialog->winId(), area.x(), area.y(), area.width(), area.height())
            .toImage();
    };
    // grab() renders the viewport anew, whatever is on the screen. Both images are converted to
    // RGB32, since images of different formats compare as unequal even with the same pixels.
    const auto drawnAfresh = [&] {
        return log->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    QStringList compared;
    QTimer sampler;
    // Fires inside runSectionWork(), between the redraws of the kernel line.
    connect(&sampler, &QTimer::timeout, this, [&] {
        if (!log->toPlainText().startsWith(QStringLiteral("Updating Kernel")))
            return;
        // A failing QCOMPARE returns from this lambda only: the test is marked as failed, the
        // sample is not counted and the section's work goes on.
        QCOMPARE(onScreen().convertToFormat(QImage::Format_RGB32), drawnAfresh());
        compared << log->toPlainText();
        // Ten samples of one unchanged line would say little about what an earlier line leaves
        // behind, so at least four different texts are asked for as well.
        if (compared.size() >= 10 && QSet<QString>(compared.begin(), compared.end()).size() >= 4)
            QFile(installEnds).open(QIODevice::WriteOnly);
    });
    sampler.start(23);

    QVERIFY(m_update->runSectionWork(SectionId::Kernel));
    sampler.stop();

    // Must come before the duplicates are removed: the line has six different texts, so the list
    // without duplicates could not reach ten.
    QVERIFY2(compared.size() >= 10, qPrintable(compared.join(" / ")));
    compared.removeDuplicates();
    QVERIFY2(compared.size() >= 4, qPrintable(compared.join(" / ")));
    QCOMPARE(onScreen().convertToFormat(QImage::Format_RGB32), drawnAfresh());
}

// The install runs on the installer thread, not as one of the commands the window is told of: its failure
// still reaches the window in words, not as "a command did not succeed".
void tst_Flows::kernelInstallFailureSaidInWords()
{
    // The exit status 1 of the install is the number in "(error 1)" below.
    setSudoRules(R"([{"match": ["sh", "-c"], "exit": 1}])");
    writeDebianPackage(m_dir->filePath(QStringLiteral("Kernel/linux-image-legacy-rockchip-rk3588_2.deb")),
                       QStringLiteral("linux-image-legacy-rockchip-rk3588"), QStringLiteral("2"));

    QVERIFY(!m_update->runSectionWork(SectionId::Kernel));

    const QString log =
        m_dialog->findChild<QTextBrowser *>(QStringLiteral("process_textBrowser"))->toPlainText();
    // The search starts at the colon, so whatever the log puts before it is left open.
    QVERIFY2(log.contains(QStringLiteral(": the new kernel could not be installed (error 1).")),
             qPrintable(log));
    QVERIFY2(!log.contains(QStringLiteral("a command did not succeed")), qPrintable(log));
}

void tst_Flows::failedCommandSaidInTheBoardsLanguage_data()
{
    QTest::addColumn<QString>("language"); // empty: no translation installed
    QTest::addColumn<QString>("windowWords");

    QTest::newRow("English") << QString()
                             << "avahi-daemon could not be installed (the package was not found).";
    QTest::newRow("German") << "de"
                            << "avahi-daemon konnte nicht installiert werden (das Paket wurde nicht "
                               "gefunden).";
}

// The words a command carries are read in the language installed when they are shown; the journal keeps
// them in the tool's own words, whatever the board's language, for the engineer who reads it.
void tst_Flows::failedCommandSaidInTheBoardsLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, windowWords);
    QTranslator translator;
    if (!language.isEmpty()) {
        QVERIFY(translator.load(QStringLiteral(":/i18n/update_check_%1.qm").arg(language)));
        // Installed before the work starts, because the words are translated when the log shows
        // them.
        QCoreApplication::installTranslator(&translator);
    }
    // Only the install of avahi-daemon fails, so the journal must hold exactly one failure. Status
    // 100 makes the command fail; the line on stdout gives the reason that the window shows in
    // brackets.
    setSudoRules(R"([{"match": ["apt-get", "-y", "install", "avahi-daemon"], "exit": 100,
                      "stdout": "E: Unable to locate package avahi-daemon\n"}])");
    const QString journal = Journal::pathBeside(ResultFile::kPath);
    Journal::open(journal);
    // init() does not remove the journal, so it may hold events of earlier rows. Their number is
    // taken before the work and skipped afterwards with mid().
    const qsizetype eventsBefore = Journal::readEvents(journal).size();

    // The result is kept in a variable so that the translator is removed before a failing check
    // can leave the function. The log keeps the words it was given.
    const bool succeeded = m_update->runSectionWork(SectionId::AptGet);
    QCoreApplication::removeTranslator(&translator);

    QVERIFY(!succeeded);
    const QString log =
        m_dialog->findChild<QTextBrowser *>(QStringLiteral("process_textBrowser"))->toPlainText();
    QVERIFY2(log.contains(windowWords), qPrintable(log));
    QStringList journaledWords;
    for (const QJsonObject &event : Journal::readEvents(journal).mid(eventsBefore)) {
        if (event.value("event") == QJsonValue("failure"))
            journaledWords << event.value("what").toString();
    }
    QCOMPARE(journaledWords, QStringList{"installing the system package avahi-daemon"});
}

void tst_Flows::reasonReadInEnglishOnAGermanBoard_data()
{
    QTest::addColumn<QStringList>("environment");
    // Every row names all four variables, so the language of the machine that runs the test has no
    // influence.
    QTest::newRow("LANG") << QStringList{"LC_ALL=", "LC_MESSAGES=", "LANG=de_DE.UTF-8", "LANGUAGE="};
    QTest::newRow("LC_ALL") << QStringList{"LC_ALL=de_DE.UTF-8", "LC_MESSAGES=", "LANG=", "LANGUAGE="};
    // LANGUAGE is ignored by gettext while the locale is C, so it is set together with LANG.
    QTest::newRow("LANGUAGE beside LANG")
        << QStringList{"LC_ALL=", "LC_MESSAGES=", "LANG=de_DE.UTF-8", "LANGUAGE=de:en"};
}

// On a board in German a copy fails as a cp that speaks its environment's language would: the copy runs in
// the C locale, so the window names the reason in German ("a file is missing") rather than a bare status,
// and the journal keeps cp's English line.
void tst_Flows::reasonReadInEnglishOnAGermanBoard()
{
    QFETCH(QStringList, environment);
    // Restores the environment at the end of the function, also when a check returns early.
    const BoardLanguage board(environment);
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/i18n/update_check_de.qm")));
    QCoreApplication::installTranslator(&translator);
    writeAppFile(QStringLiteral("Lib/liba.so.1"));
    const QString english = QStringLiteral("cp: cannot stat '/missing/liba.so.1': No such file or directory");
    const QString german =
        QStringLiteral("cp: der Aufruf von stat für '/missing/liba.so.1' ist nicht möglich: "
                       "Datei oder Verzeichnis nicht gefunden");
    // The simulated cp fails with status 1 and picks its line by the language it is run in. A copy
    // run in the board's German would put the German line into the journal and fail the last
    // comparison.
    const QJsonObject failingCopy =
        rule(copyLib(m_dir->filePath(QStringLiteral("Lib/liba.so.1"))),
             {{"stderrByLanguage", QJsonObject{{"de", german + "\n"}, {"C", english + "\n"}}}, {"exit", 1}});
    setSudoRules(QJsonDocument(QJsonArray{failingCopy}).toJson());
    const QString journal = Journal::pathBeside(ResultFile::kPath);
    Journal::open(journal);
    const qsizetype eventsBefore = Journal::readEvents(journal).size();

    const bool succeeded = m_update->runSectionWork(SectionId::Lib);
    QCoreApplication::removeTranslator(&translator);

    QVERIFY(!succeeded);
    const QString log =
        m_dialog->findChild<QTextBrowser *>(QStringLiteral("process_textBrowser"))->toPlainText();
    QVERIFY2(log.contains(
                 QStringLiteral("die Bibliothek liba.so.1 konnte nicht kopiert werden (eine Datei fehlt).")),
             qPrintable(log));
    QStringList lastLines;
    for (const QJsonObject &event : Journal::readEvents(journal).mid(eventsBefore)) {
        if (event.value("event") == QJsonValue("failure"))
            lastLines << event.value("lastOutputLine").toString();
    }
    // One entry means that one failure was journaled. The rule's line ends with a newline, the
    // journaled one does not.
    QCOMPARE(lastLines, QStringList{english});
}

void tst_Flows::kernelCandidateChoice_data()
{
    QTest::addColumn<QStringList>("packages"); // file name suffix:package version:architecture
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<int>("rejected");

    // Versions compare by number: 10.0 is above 9.0, although as plain text "9.0" would come last.
    QTest::newRow("highest version, whatever the name order")
        << QStringList{"_a.deb:10.0:arm64", "_b.deb:9.0:arm64"} << "_a.deb" << 0;
    // In Debian versions a ~ sorts before the end of the string, so 2.0~rc1 is older than 2.0.
    QTest::newRow("release after its candidate")
        << QStringList{"_1.deb:2.0:arm64", "_2.deb:2.0~rc1:arm64"} << "_1.deb" << 0;
    // With both at 2.0 the name decides, and by number _10 comes after _9. The row also shows that
    // the architecture "all" is accepted.
    QTest::newRow("equal versions: last in numeric name order")
        << QStringList{"_10.deb:2.0:all", "_9.deb:2.0:arm64"} << "_10.deb" << 0;
    // The amd64 package has the highest version, 3.0, and must still lose to 1.0 for arm64. It and
    // the damaged file make the two rejected.
    QTest::newRow("other architecture and damaged file left out")
        << QStringList{"_1.deb:1.0:arm64", "_2.deb:3.0:amd64", "_3.deb:damaged"} << "_1.deb" << 2;
    QTest::newRow("none acceptable") << QStringList{"_1.deb:2.0:armhf"} << QString() << 1;
}

void tst_Flows::kernelCandidateChoice()
{
    QFETCH(QStringList, packages);
    QFETCH(QString, chosen);
    QFETCH(int, rejected);
    const QString prefix = m_dir->filePath(QStringLiteral("Kernel/linux-image-legacy-rockchip-rk3588"));
    for (const QString &package : packages) {
        const QStringList parts = package.split(QLatin1Char(':'));
        // Checked before the architecture is read: a damaged entry splits into two parts only, and
        // at(2) would be out of range.
        if (parts.at(1) == QLatin1String("damaged"))
            writeAppFile(QStringLiteral("Kernel/linux-image-legacy-rockchip-rk3588") + parts.at(0),
                         "not a package");
        else
            writeDebianPackage(prefix + parts.at(0), QStringLiteral("linux-image-legacy-rockchip-rk3588"),
                               parts.at(1), parts.at(2));
    }

    const KernelPackage::Choice choice =
        KernelPackage::choose(KernelPackage::lookUp(m_dir->filePath("Kernel")));

    QCOMPARE(choice.path, chosen.isEmpty() ? QString() : prefix + chosen);
    // Rejected files are listed as well, so each file written must appear once, whether it was
    // accepted or not.
    QCOMPARE(choice.inspected.size(), packages.size());
    const auto isRejected = [](const KernelPackage::Inspection &inspection) { return !inspection.accepted; };
    QCOMPARE(int(std::count_if(choice.inspected.cbegin(), choice.inspected.cend(), isRejected)), rejected);
}

// Each of the three package installs takes 300 ms, about 900 ms in all. Escape at 100 ms, close()
// at 400 ms and reject() at 700 ms therefore each arrive while the section is at work.
void tst_Flows::workCannotBeCutShort()
{
    setSudoRules(R"([{"match": ["apt-get"], "sleepMs": 300}])");
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    QTimer::singleShot(100, m_dialog.get(), [this] { QTest::keyClick(m_dialog.get(), Qt::Key_Escape); });
    QTimer::singleShot(400, m_dialog.get(), [this] { m_dialog->close(); });
    QTimer::singleShot(700, m_dialog.get(), [this] { m_dialog->reject(); });

    QVERIFY(m_update->runSectionWork(SectionId::AptGet));

    QVERIFY(m_dialog->isVisible());
    // All three installs, in this order: no attempt to close the dialog skipped or repeated one.
    const QList<QStringList> expected{aptInstall("librga2"), aptInstall("avahi-daemon"),
                                      aptInstall("avahi-utils")};
    QCOMPARE(recordedCommands(), expected);
}

// The counterpart of workCannotBeCutShort(): once startCheckEnv() has returned with no work under
// way, Escape closes the dialog.
void tst_Flows::restingDialogCloses()
{
    QFile result(QStringLiteral("/usr/local/Pellavo/OTAMessage.result"));
    QVERIFY(result.open(QIODevice::WriteOnly));
    // Nothing is downloaded and the version is 1.1.6. With 1.0.7 in its place, as in
    // legacyPreparationLogLines(), the legacy preparation would run.
    result.write(R"({"OTADownloaded": false, "FromVersion": "1.1.6"})");
    result.close();
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));

    m_dialog->startCheckEnv();
    QTest::keyClick(m_dialog.get(), Qt::Key_Escape);

    QVERIFY(!m_dialog->isVisible());
}

void tst_Flows::legacyPreparationLogLines_data()
{
    QTest::addColumn<int>("libraries");
    QTest::addColumn<QStringList>("drivers");
    QTest::addColumn<QStringList>("driverLines");

    // One library more than the six dot counts, so the seventh line starts the cycle again.
    QTest::newRow("seven libraries, no modules") << 7 << QStringList{} << QStringList{};
    QTest::newRow("empty Lib folder, two modules")
        << 0 << QStringList{"a.ko", "b.ko"} << QStringList{"Copy Drivers..", "Copy Drivers...."};
}

void tst_Flows::legacyPreparationLogLines()
{
    QFETCH(int, libraries);
    QFETCH(QStringList, drivers);
    QFETCH(QStringList, driverLines);

    // Made here because the row without libraries writes no file that would create the folder.
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("Lib")));
    for (int i = 0; i < libraries; ++i)
        writeAppFile(QStringLiteral("Lib/lib%1.so").arg(i));
    for (const QString &driver : drivers)
        writeAppFile("Driver/" + driver);
    writeAppFile(QStringLiteral("Driver/uvc-gadget"));
    writeAppFile(QStringLiteral("AutoRun/update_check.desktop"));
    QFile result(QStringLiteral("/usr/local/Pellavo/OTAMessage.result"));
    QVERIFY(result.open(QIODevice::WriteOnly));
    // Written after init() removed the old file and before startCheckEnv(): version 1.0.7 without
    // a download leads to the legacy preparation.
    result.write(R"({"OTADownloaded": false, "FromVersion": "1.0.7"})");
    result.close();
    // Connected before the start, since a spy misses what was emitted earlier.
    QSignalSpy exits(m_dialog.get(), &CheckRunEnvDialog::signal_exit);

    m_dialog->startCheckEnv();

    QStringList expected{"Start checking..."};
    // For the seventh library i is 6, and 6 % 6 = 0 gives 2 dots, like the first.
    const QList<int> copyDots{2, 4, 6, 8, 11, 16};
    for (int i = 0; i < libraries; ++i)
        expected << "Copy Libs" + QString(copyDots.at(i % 6), QLatin1Char('.'));
    // The link lines are the same in both rows: they do not depend on the number of libraries in
    // the folder.
    for (int dots : {2, 4, 7, 12, 18, 23, 28, 34})
        expected << "Create Link" + QString(dots, QLatin1Char('.'));
    expected += driverLines;
    expected << "Copy Drivers..................."
             << "Finished";
    QCOMPARE(logLines(), expected);
    QCOMPARE(exits.count(), 1);
    // The links are made once for the whole preparation, not once per library.
    QCOMPARE(recordedCommands().count(libLinks().first()), 1);
    QVERIFY(recordedCommands().contains(reboot()));
}

// With PATH naming a folder that does not exist, sudo cannot be found. The section must still try
// each of its three packages, which gives three "not started" messages, and then report failure.
void tst_Flows::packagesCarryOnWhenSudoCannotStart()
{
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", m_dir->filePath(QStringLiteral("no-such-bin")).toLocal8Bit());

    QVERIFY(!m_update->runSectionWork(SectionId::AptGet));

    // Restored before the checks, which may leave the function early and would otherwise pass the
    // broken PATH on to later code.
    qputenv("PATH", path);
    QCOMPARE(g_messages.filter(QStringLiteral("not started")).size(), 3);
    // The log is written by the simulated sudo itself, so it stays empty when sudo was not
    // started.
    QVERIFY(recordedCommands().isEmpty());
}

// The dialog is a widget, so the test needs the application object that QTEST_MAIN creates. The
// moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_Flows)
#include "tst_flows.moc"
