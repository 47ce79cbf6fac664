#include "checkandrunwidget.h"
#include "commandline.h"
#include "display.h"
#include "exitstatus.h"
#include "journal.h"
#include "journalreport.h"
#include "retry.h"
#include "terminaloutput.h"
#include "translations.h"
#include "updatepaths.h"
#include "updaterun.h"

#include <QApplication>
#include <QJsonDocument>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The help and a refusal are read again once the board's language is installed, which needs an
// application object; Qt's own options are not handed to it, so that it needs no display.
int printAndEnd(int argc, char **argv)
{
    int count = 1;
    QCoreApplication app(count, argv);
    Translations::install(app);
    const LaunchRequest request = parseCommandLine(argc, argv);
    const bool rejected = request.action == LaunchRequest::Action::Reject;
    std::fputs(request.message.toLocal8Bit().constData(), rejected ? stderr : stdout);
    return rejected ? ExitStatus::kRefusedCommandLine : 0;
}

// The application object keeps its argc and argv for its whole life.
class ArgumentVector
{
public:
    explicit ArgumentVector(const QStringList &arguments)
    {
        for (const QString &argument : arguments)
            m_storage.push_back(argument.toLocal8Bit());
        for (QByteArray &argument : m_storage)
            m_pointers.push_back(argument.data());
        m_pointers.push_back(nullptr);
        m_count = int(m_storage.size());
    }

    int &count() { return m_count; }
    char **values() { return m_pointers.data(); }

private:
    std::vector<QByteArray> m_storage;
    std::vector<char *> m_pointers;
    int m_count = 0;
};

// The update is left as it is, for a start that has a display.
int endWithoutDisplay(const QString &problem, const QStringList &toolArguments)
{
    std::fprintf(stderr, "%s: %s; nothing is updated, the update is left for the next start.\n",
                 kProgramName.toLocal8Bit().constData(), problem.toLocal8Bit().constData());
    Journal::open(Journal::pathBeside(UpdatePaths().resultFile));
    Journal::record(JournalEvent::NoDisplay{problem, toolArguments});
    Journal::flushToDisk();
    return EXIT_FAILURE;
}

QStringList toolArgumentsOf(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

void print(const QByteArray &text, FILE *stream)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stream);
}

// The application object only tells where the tool lies, beside its configuration.
JournalReport::Sources sourcesOf(const LaunchRequest &request)
{
    return request.journalPath.isEmpty() ? JournalReport::boardSources(QCoreApplication::applicationDirPath())
                                         : JournalReport::sourcesBeside(request.journalPath);
}

// Reads and prints, through a pager and in colour on a terminal; ends with the board's state.
int readJournal(const LaunchRequest &request, int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const TerminalOutput::OutputFacts facts =
        TerminalOutput::factsOfThisProcess(request.noColor, request.noPager);
    JournalReport::Options options;
    options.lastStarts = request.lastStarts;
    options.startNumber = request.startNumber;
    options.failedOnly = request.failedOnly;
    options.since = request.since;
    options.until = request.until;
    options.verbose = request.verbose;
    options.colour = !request.json && TerminalOutput::wantsColour(facts);
    const JournalReport::Summary summary = JournalReport::summarize(sourcesOf(request), options);
    if (!summary.error.isEmpty()) {
        print(JournalReport::text(summary, options).toUtf8(), stderr);
        return ExitStatus::kFailed;
    }
    const QByteArray out = request.json
                               ? QJsonDocument(JournalReport::toJson(summary)).toJson(QJsonDocument::Indented)
                               : JournalReport::text(summary, options).toUtf8();
    TerminalOutput::showText(out, TerminalOutput::choosePager(facts));
    return JournalReport::exitStatusOf(summary.nextStart);
}

// Read-only and never waits: safe beside a running start.
int printStatus(const LaunchRequest &request, int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const JournalReport::BoardStatus status = JournalReport::boardStatus(sourcesOf(request));
    print(request.json ? QJsonDocument(JournalReport::statusJson(status)).toJson(QJsonDocument::Indented)
                       : JournalReport::statusLine(status).toUtf8(),
          stdout);
    return JournalReport::exitStatusOf(status.next);
}

int retry(const LaunchRequest &request, int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Retry::Outcome outcome = Retry::arm(request.retryNames, QCoreApplication::applicationDirPath());
    print(outcome.text.toUtf8(), outcome.exitStatus == ExitStatus::kNothingToDo ? stdout : stderr);
    return outcome.exitStatus;
}

} // namespace

int main(int argc, char **argv)
{
    const LaunchRequest request = parseCommandLine(argc, argv);
    if (request.action == LaunchRequest::Action::ReadJournal)
        return readJournal(request, argc, argv);
    if (request.action == LaunchRequest::Action::PrintStatus)
        return printStatus(request, argc, argv);
    if (request.action == LaunchRequest::Action::Retry)
        return retry(request, argc, argv);
    if (request.action != LaunchRequest::Action::RunUpdate)
        return printAndEnd(argc, argv);

    const QStringList toolArguments = toolArgumentsOf(argc, argv);
    const DisplayRequest display = DisplayCheck::request(request.applicationArguments.mid(1));
    if (!display.problem.isEmpty())
        return endWithoutDisplay(display.problem, toolArguments);

    // The programs the tool starts see the platform as it was.
    const bool platformWasSet = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    const QByteArray platformAsItWas = qgetenv("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", display.platforms.toLocal8Bit());
    ArgumentVector applicationArguments(QStringList{request.applicationArguments.first()} +
                                        display.qtOptions);
    QApplication app(applicationArguments.count(), applicationArguments.values());
    if (platformWasSet)
        qputenv("QT_QPA_PLATFORM", platformAsItWas);
    else
        qunsetenv("QT_QPA_PLATFORM");
    const QString problem = DisplayCheck::problemAfterStart(display, QGuiApplication::platformName());
    if (!problem.isEmpty())
        return endWithoutDisplay(problem, toolArguments);

    Translations::install(app);
    UpdateRun::setToolArguments(toolArguments);
    // The update lives as long as the program: the dialog that shows it is never deleted.
    UpdateRun update(request.autoMode);
    CheckAndRunWidget launcher(update, nullptr);
    launcher.hide();
    const int status = app.exec();
    return status != 0 ? status : launcher.exitStatus();
}
