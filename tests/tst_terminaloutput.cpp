/*
 * Tests the choice of colour and pager for a program's output, and then the whole path of a text
 * to its reader. The choices are checked in this process by giving hand-made facts to
 * wantsColour() and choosePager(). The whole path is checked by starting this same executable
 * again with a special first argument, its standard output on a pseudo-terminal or a pipe. Shell
 * scripts stand in for pagers and leave what they received as files in a temporary folder that is
 * new for each data row. The test then compares these files, the child's output and its one-line
 * report on standard error with the row's expectations.
 */
#include "terminaloutput.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <memory>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

using TerminalOutput::OutputFacts;

namespace {

// show() passes this as the child's first argument, and main() branches on it.
const char kShowOption[] = "--show";
const char kNoPagerOption[] = "--no-pager";
// Keeps "not set" apart from "set but empty" in the data columns, where both would otherwise be an
// empty string.
const QString kUnset = QStringLiteral("(unset)");

// The reader's last step as a process of its own, whose standard output the test chooses: the text of
// `path` shown on it, and on standard error where it went and whether it would be coloured.
int showInThisProcess(int argc, char **argv)
{
    // argv[2] can be read because main() comes here only with argc above 2.
    QCoreApplication app(argc, argv);
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const bool noPager = argc > 3 && std::strcmp(argv[3], kNoPagerOption) == 0;
    const OutputFacts facts = TerminalOutput::factsOfThisProcess(false, noPager);
    const TerminalOutput::ShownThrough shown =
        TerminalOutput::showText(file.readAll(), TerminalOutput::choosePager(facts));
    // The report goes to standard error because standard output is what is being tested. It has no
    // line end, so the `said` column must match it byte for byte, for example "pager, colour on".
    std::fprintf(stderr, "%s, colour %s",
                 shown == TerminalOutput::ShownThrough::Pager ? "pager" : "standard output",
                 TerminalOutput::wantsColour(facts) ? "on" : "off");
    return 0;
}

// A pager that keeps what it was given: its arguments, LESS and its input, in RECORD_DIR.
const QByteArray kRecordingPager = "#!/bin/sh\n"
                                   "printf '%s' \"${LESS-(unset)}\" > \"$RECORD_DIR/less\"\n"
                                   "for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done "
                                   "> \"$RECORD_DIR/arguments\"\n"
                                   "exec cat > \"$RECORD_DIR/input\"\n";
// A user who quits the pager after its first line.
const QByteArray kQuittingPager = "#!/bin/sh\n"
                                  "head -c 10 > \"$RECORD_DIR/input\"\n";

// A Ctrl-C while the pager shows the text's first line: the whole process group gets SIGINT, as from the
// terminal. The pager ignores it, as less does.
const QByteArray kInterruptedPager = "#!/bin/sh\n"
                                     "trap '' INT\n"
                                     "IFS= read -r first\n"
                                     "kill -INT 0\n"
                                     "{ printf '%s\\n' \"$first\"; exec cat; } > \"$RECORD_DIR/input\"\n";

// What one run of the child left behind. The initial values describe a failure, so when show()
// returns early, the test stops at its first comparison.
struct Shown
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QByteArray onTheTerminal; // with the terminal's line ends made plain again
    // Stays empty in a terminal run, as the child's standard output then no longer leads to
    // QProcess's pipe.
    QByteArray onStandardOutput;
    QByteArray said;
};

} // namespace

// Lets OutputFacts be stored as a column of test data and fetched back. It has to stand outside
// the unnamed namespace.
Q_DECLARE_METATYPE(OutputFacts)

class tst_TerminalOutput : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each data row, not once for the class.
    void init();

    void colour_data();
    void colour();
    void pagerChosen_data();
    void pagerChosen();
    void textReachesItsReader_data();
    void textReachesItsReader();

private:
    QString writeScript(const QString &relativePath, const QByteArray &content);
    QByteArray recorded(const QString &name) const;
    // Runs showInThisProcess() with standard output on a pseudo-terminal, or on a pipe.
    Shown show(const QByteArray &text, const QProcessEnvironment &environment, bool onATerminal,
               bool noPager);

    // Holds the scripts, the text to show and the record folder. Replacing the pointer deletes the
    // previous row's folder, so no row can read what an earlier pager recorded.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_TerminalOutput::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
}

// Returns the script's full path, or an empty string if it could not be opened or written in full.
// Folders in the relative path, such as "bin" in "bin/less", are created first.
QString tst_TerminalOutput::writeScript(const QString &relativePath, const QByteArray &content)
{
    const QString path = m_dir->filePath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    // Without the execute bit the script could not be started as a pager.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QByteArray tst_TerminalOutput::recorded(const QString &name) const
{
    // A file that cannot be opened gives "(none)", which differs from an empty one: a recorder run
    // without arguments leaves an empty "arguments" file, so "" there proves that it ran.
    QFile file(m_dir->filePath(QStringLiteral("record/") + name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

void tst_TerminalOutput::colour_data()
{
    QTest::addColumn<OutputFacts>("facts");
    QTest::addColumn<bool>("colour");

    // The base case that gets colour. The rows below copy it and alter one fact, so a failing row
    // points at that fact.
    OutputFacts terminal;
    terminal.outputIsTerminal = true;
    terminal.term = QStringLiteral("xterm-256color");
    QTest::newRow("a terminal") << terminal << true;

    OutputFacts notATerminal = terminal;
    notATerminal.outputIsTerminal = false;
    QTest::newRow("a file or a pipe") << notATerminal << false;

    OutputFacts option = terminal;
    option.noColorOption = true;
    QTest::newRow("--no-color") << option << false;

    OutputFacts noColor = terminal;
    noColor.noColor = QStringLiteral("1");
    QTest::newRow("NO_COLOR=1") << noColor << false;
    // The value is not read as a yes or no: "0" turns colour off just as "1" does.
    noColor.noColor = QStringLiteral("0");
    QTest::newRow("NO_COLOR=0 is set too") << noColor << false;
    noColor.noColor = QString();
    QTest::newRow("NO_COLOR empty counts as not set") << noColor << true;

    OutputFacts dumb = terminal;
    dumb.term = QStringLiteral("dumb");
    QTest::newRow("TERM=dumb") << dumb << false;
    dumb.term = QString();
    QTest::newRow("TERM empty") << dumb << false;
    // term is optional, so this is a state other than the empty string of the row before, and both
    // must give no colour.
    dumb.term.reset();
    QTest::newRow("TERM not set") << dumb << false;

    OutputFacts linuxConsole = terminal;
    linuxConsole.term = QStringLiteral("linux");
    QTest::newRow("the board's console") << linuxConsole << true;
}

void tst_TerminalOutput::colour()
{
    QFETCH(OutputFacts, facts);
    QFETCH(bool, colour);

    QCOMPARE(TerminalOutput::wantsColour(facts), colour);
}

// In rows with an empty command the `less` value is a filler, since pagerChosen() returns before
// comparing it.
void tst_TerminalOutput::pagerChosen_data()
{
    QTest::addColumn<OutputFacts>("facts");
    QTest::addColumn<QStringList>("command"); // empty: no pager
    QTest::addColumn<QString>("less");        // what LESS is set to; kUnset: left as it is

    OutputFacts terminal;
    terminal.outputIsTerminal = true;
    terminal.term = QStringLiteral("xterm");
    QTest::newRow("less on a terminal") << terminal << QStringList{"less"} << "FRX";

    OutputFacts lessSet = terminal;
    lessSet.less = QStringLiteral("-S");
    QTest::newRow("LESS of the user's own") << lessSet << QStringList{"less"} << kUnset;
    // The optional now holds an empty string, which still counts as the user's choice, so no "FRX"
    // is expected.
    lessSet.less = QString();
    QTest::newRow("LESS set empty stays empty") << lessSet << QStringList{"less"} << kUnset;

    OutputFacts notATerminal = terminal;
    notATerminal.outputIsTerminal = false;
    // A pager is named on purpose: even an explicit PAGER must not be used when the output is no
    // terminal.
    notATerminal.pager = QStringLiteral("most");
    QTest::newRow("never on a file or a pipe") << notATerminal << QStringList{} << "";

    OutputFacts option = terminal;
    option.noPagerOption = true;
    QTest::newRow("--no-pager") << option << QStringList{} << "";

    OutputFacts dumb = terminal;
    dumb.term = QStringLiteral("dumb");
    QTest::newRow("a dumb terminal") << dumb << QStringList{} << "";
    dumb.term.reset();
    QTest::newRow("no TERM") << dumb << QStringList{} << "";

    const auto withPager = [&](const QString &pager) {
        OutputFacts facts = terminal;
        facts.pager = pager;
        return facts;
    };
    QTest::newRow("PAGER") << withPager("most") << QStringList{"most"} << "FRX";
    QTest::newRow("PAGER with arguments")
        << withPager("less -S --mouse") << QStringList{"less", "-S", "--mouse"} << "FRX";
    // The quotes keep words with spaces together and are dropped themselves: the program becomes
    // /opt/my pager, followed by two arguments.
    QTest::newRow("PAGER with double quotes")
        << withPager("\"/opt/my pager\" --title \"journal of a start\"")
        << QStringList{"/opt/my pager", "--title", "journal of a start"} << "FRX";
    // The line is split at spaces only, so ";" stays part of the program name "more;" and the rest
    // are plain arguments. Nothing is started here; choosePager() just returns the command.
    QTest::newRow("PAGER is no shell's line")
        << withPager("more; rm -rf ~") << QStringList{"more;", "rm", "-rf", "~"} << "FRX";
    QTest::newRow("PAGER empty") << withPager("") << QStringList{} << "";
    QTest::newRow("PAGER blank") << withPager("   ") << QStringList{} << "";
    // Plain "cat" would only copy the text, so it counts as no pager, while the next row's option
    // makes it a real one.
    QTest::newRow("PAGER cat") << withPager("cat") << QStringList{} << "";
    QTest::newRow("PAGER cat with an option is a pager")
        << withPager("cat -v") << QStringList{"cat", "-v"} << "FRX";
}

void tst_TerminalOutput::pagerChosen()
{
    QFETCH(OutputFacts, facts);
    QFETCH(QStringList, command);
    QFETCH(QString, less);

    const std::optional<TerminalOutput::PagerCommand> pager = TerminalOutput::choosePager(facts);
    if (command.isEmpty()) {
        // The message is guarded because it may be built even when the check passes and there is
        // no pager to dereference.
        QVERIFY2(!pager, qPrintable(pager ? pager->program : QString()));
        return;
    }
    // QVERIFY leaves the function on failure, so the lines below may dereference the optional.
    QVERIFY(pager);
    QCOMPARE(QStringList{pager->program} + pager->arguments, command);
    // An empty optional means that LESS is left alone, which the data writes as kUnset.
    QCOMPARE(pager->less.value_or(kUnset), less);
}

// Writes the text to a file, starts this executable on it, drains the terminal while the child
// runs, and gathers exit state and output. If the file or the pseudo-terminal cannot be made, it
// returns the initial Shown.
Shown tst_TerminalOutput::show(const QByteArray &text, const QProcessEnvironment &environment,
                               bool onATerminal, bool noPager)
{
    Shown shown;
    const QString textPath = m_dir->filePath(QStringLiteral("text"));
    QFile textFile(textPath);
    if (!textFile.open(QIODevice::WriteOnly) || textFile.write(text) != text.size())
        return shown;
    // Flushes the text to the file before the child opens it.
    textFile.close();

    // Stays -1 in a pipe run, which makes readTerminal() and the later close do nothing.
    int terminal = -1;
    int terminalSide = -1;
    if (onATerminal && ::openpty(&terminal, &terminalSide, nullptr, nullptr, nullptr) != 0)
        return shown;
    QProcess process;
    process.setProcessEnvironment(environment);
    // A process group of its own, which a pager's signal to its group reaches and nothing else.
    process.setChildProcessModifier([onATerminal, terminalSide] {
        ::setpgid(0, 0);
        // This runs in the child after QProcess has connected its pipes, so it replaces the
        // standard output pipe. Standard error stays on its pipe, which keeps the report apart
        // from the shown text.
        if (onATerminal)
            ::dup2(terminalSide, STDOUT_FILENO);
    });
    QStringList arguments{QString::fromLatin1(kShowOption), textPath};
    if (noPager)
        arguments << QString::fromLatin1(kNoPagerOption);
    // If an emulator is configured, it becomes the started program and this executable its first
    // argument, with the options after it in the same order.
    const QString emulator = QStringLiteral(UPDATE_CHECK_EMULATOR);
    if (emulator.isEmpty())
        process.start(QCoreApplication::applicationFilePath(), arguments);
    else
        process.start(emulator, QStringList{QCoreApplication::applicationFilePath()} + arguments);
    // The child has its own copy by now. With this one closed, the terminal hangs up once the last
    // process using it is gone.
    if (onATerminal)
        ::close(terminalSide);

    char buffer[65536];
    // Takes whatever is waiting and never blocks, as poll() has a zero timeout. It must be called
    // while the child runs: a terminal buffers little, and a child writing to a full one would
    // wait for ever.
    const auto readTerminal = [&] {
        pollfd ready{terminal, POLLIN, 0};
        // A hang-up with data still waiting also reports POLLIN, so the rest is read; a hang-up
        // alone ends the loop.
        while (terminal >= 0 && ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
            const ssize_t got = ::read(terminal, buffer, sizeof buffer);
            if (got <= 0)
                break;
            shown.onTheTerminal.append(buffer, got);
        }
    };
    // Each round waits up to 20 ms for the end and then drains the terminal, for two minutes at
    // most. QProcess itself collects the pipes during the wait.
    const QDeadlineTimer deadline(120000);
    while (!process.waitForFinished(20) && !deadline.hasExpired())
        readTerminal();
    // Picks up what was written between the last round and the child's exit.
    readTerminal();
    if (terminal >= 0)
        ::close(terminal);
    // Done on the whole output, since a "\r\n" pair can be split between two reads.
    shown.onTheTerminal.replace("\r\n", "\n");
    shown.exitCode = process.exitCode();
    shown.exitStatus = process.exitStatus();
    shown.onStandardOutput = process.readAllStandardOutput();
    shown.said = process.readAllStandardError();
    return shown;
}

void tst_TerminalOutput::textReachesItsReader_data()
{
    QTest::addColumn<bool>("onATerminal");
    QTest::addColumn<QString>("pager"); // %1: the test's folder; kUnset: PAGER not set
    QTest::addColumn<QString>("less");  // kUnset: LESS not set
    QTest::addColumn<QString>("term");
    QTest::addColumn<bool>("noPager");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("said");
    QTest::addColumn<QByteArray>("pagerRead"); // "(none)": no pager ran
    QTest::addColumn<QByteArray>("pagerLess");
    QTest::addColumn<QByteArray>("pagerArguments");

    // The non-ASCII characters show whether the bytes arrive unchanged.
    const QByteArray text = "Start 1, 2024-03-30 15:45: the kernel installed\n"
                            "Start 2: Größe der Bibliotheken, 中文\n";
    // At 4 MiB or slightly more, this is far beyond what a pipe holds, so the child is still
    // writing when the quitting pager ends. It must nevertheless exit normally with code 0.
    QByteArray longText;
    while (longText.size() < 4 * 1024 * 1024)
        longText += text;
    const QByteArray none = "(none)";

    QTest::newRow("PAGER gets the whole text")
        << true << "%1/recorder" << kUnset << "xterm" << false << text << "pager, colour on" << text
        << QByteArray("FRX") << QByteArray("");
    // The recorder writes one argument per line, so "two words" on a single line proves that it
    // arrived as one argument.
    QTest::newRow("PAGER with arguments in double quotes")
        << true << "\"%1/recorder\" --title \"two words\"" << kUnset << "xterm" << false << text
        << "pager, colour on" << text << QByteArray("FRX") << QByteArray("--title\ntwo words\n");
    QTest::newRow("less when PAGER is not set")
        << true << kUnset << kUnset << "xterm" << false << text << "pager, colour on" << text
        << QByteArray("FRX") << QByteArray("");
    QTest::newRow("less keeps the user's LESS")
        << true << kUnset << "-S"
        << "xterm" << false << text << "pager, colour on" << text << QByteArray("-S") << QByteArray("");
    // The script keeps 10 bytes, "Start 1, 2", and records neither LESS nor its arguments, hence
    // "(none)" for both.
    QTest::newRow("the user quits the pager before the text is read")
        << true << "%1/quitter" << kUnset << "xterm" << false << longText << "pager, colour on"
        << longText.left(10) << none << none;
    // The signal also reaches the child that feeds the pager. That child must survive it and exit
    // with 0, and the pager must still receive the text from first line to last.
    QTest::newRow("Ctrl-C while the pager runs is the pager's")
        << true << "%1/interrupted" << kUnset << "xterm" << false << text << "pager, colour on" << text
        << none << none;
    // The text must fall back to standard output in full. Colour stays on, because that output is
    // still a terminal.
    QTest::newRow("a pager that cannot start")
        << true << "%1/no-such-pager" << kUnset << "xterm" << false << text << "standard output, colour on"
        << none << none << none;
    QTest::newRow("--no-pager given") << true << "%1/recorder" << kUnset << "xterm" << true << text
                                      << "standard output, colour on" << none << none << none;
    // A dumb terminal loses both pager and colour, whereas the option in the row above takes away
    // just the pager.
    QTest::newRow("a dumb terminal") << true << "%1/recorder" << kUnset << "dumb" << false << text
                                     << "standard output, colour off" << none << none << none;
    QTest::newRow("a pipe") << false << "%1/recorder" << kUnset << "xterm" << false << text
                            << "standard output, colour off" << none << none << none;
}

// The reader's text, shown by a process of its own on a pseudo-terminal or a pipe, with fake pagers that
// record what reached them; `less` is one of them, first on PATH, so that no real pager waits for keys.
void tst_TerminalOutput::textReachesItsReader()
{
    QFETCH(bool, onATerminal);
    QFETCH(QString, pager);
    QFETCH(QString, less);
    QFETCH(QString, term);
    QFETCH(bool, noPager);
    QFETCH(QByteArray, text);
    QFETCH(QString, said);
    QFETCH(QByteArray, pagerRead);
    QFETCH(QByteArray, pagerLess);
    QFETCH(QByteArray, pagerArguments);

    // All scripts are written for every row; PAGER, or PATH when PAGER is not set, decides which
    // one runs.
    QVERIFY(!writeScript(QStringLiteral("recorder"), kRecordingPager).isEmpty());
    QVERIFY(!writeScript(QStringLiteral("quitter"), kQuittingPager).isEmpty());
    QVERIFY(!writeScript(QStringLiteral("interrupted"), kInterruptedPager).isEmpty());
    QVERIFY(!writeScript(QStringLiteral("bin/less"), kRecordingPager).isEmpty());
    // The scripts redirect into this folder and do not create it, so without it nothing would be
    // recorded.
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("record"))));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The old PATH is kept behind the fake folder because the scripts need tools such as cat and
    // head.
    environment.insert(QStringLiteral("PATH"),
                       m_dir->filePath(QStringLiteral("bin")) + QLatin1Char(':') + environment.value("PATH"));
    environment.insert(QStringLiteral("RECORD_DIR"), m_dir->filePath(QStringLiteral("record")));
    environment.insert(QStringLiteral("TERM"), term);
    // These three are cleared so that the settings of whoever runs the tests cannot decide a
    // result.
    environment.remove(QStringLiteral("NO_COLOR"));
    environment.remove(QStringLiteral("PAGER"));
    environment.remove(QStringLiteral("LESS"));
    if (pager != kUnset)
        environment.insert(QStringLiteral("PAGER"), pager.arg(m_dir->path()));
    if (less != kUnset)
        environment.insert(QStringLiteral("LESS"), less);

    const Shown shown = show(text, environment, onATerminal, noPager);

    QCOMPARE(shown.exitStatus, QProcess::NormalExit);
    QCOMPARE(shown.exitCode, 0);
    QCOMPARE(QString::fromUtf8(shown.said), said);
    // Lengths are compared first, so a cut-off text fails with two plain numbers.
    QCOMPARE(recorded(QStringLiteral("input")).size(), pagerRead.size());
    QVERIFY(recorded(QStringLiteral("input")) == pagerRead);
    QCOMPARE(recorded(QStringLiteral("less")), pagerLess);
    QCOMPARE(recorded(QStringLiteral("arguments")), pagerArguments);
    const QByteArray &output = onATerminal ? shown.onTheTerminal : shown.onStandardOutput;
    // The fake pagers write to files, so the text's first 20 bytes, "Start 1, 2024-03-30 ", on the
    // output would mean that it was also printed directly. Without a pager, the output must equal
    // the text exactly.
    if (said.startsWith(QLatin1String("pager")))
        QVERIFY2(!output.contains(text.left(20)), output.left(200).constData());
    else
        QCOMPARE(output, text);
}

int main(int argc, char **argv)
{
    // Checked before Qt Test sees the arguments, as --show is not one of its options. Returning
    // here also leaves just one QCoreApplication in either role.
    if (argc > 2 && std::strcmp(argv[1], kShowOption) == 0)
        return showInThisProcess(argc, argv);
    QCoreApplication app(argc, argv);
    tst_TerminalOutput test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_terminaloutput.moc"
