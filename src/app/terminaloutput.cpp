#include "terminaloutput.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <cstdio>
#include <initializer_list>
#include <utility>
#include <vector>

#include <unistd.h>

namespace TerminalOutput {

namespace {

const QString kDefaultPager = QStringLiteral("less");
const QString kDefaultLess = QStringLiteral("FRX");

std::optional<QString> environmentValue(const char *name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qEnvironmentVariable(name);
}

// Signals ignored for as long as the pager runs, then given back as they were.
class SignalsIgnored
{
public:
    explicit SignalsIgnored(std::initializer_list<int> signalNumbers)
    {
        for (const int signalNumber : signalNumbers) {
            struct sigaction ignore = {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            struct sigaction before = {};
            sigaction(signalNumber, &ignore, &before);
            m_before.emplace_back(signalNumber, before);
        }
    }
    ~SignalsIgnored()
    {
        for (const auto &[signalNumber, before] : m_before)
            sigaction(signalNumber, &before, nullptr);
    }
    SignalsIgnored(const SignalsIgnored &) = delete;
    SignalsIgnored &operator=(const SignalsIgnored &) = delete;

private:
    std::vector<std::pair<int, struct sigaction>> m_before;
};

void writeToStandardOutput(const QByteArray &text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

bool shownThroughPager(const QByteArray &text, const PagerCommand &pager)
{
    QProcess process;
    process.setProgram(pager.program);
    process.setArguments(pager.arguments);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    if (pager.less) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LESS"), *pager.less);
        process.setProcessEnvironment(environment);
    }
    process.start();
    if (!process.waitForStarted(-1))
        return false;
    // Set aside only now, so that the pager starts with the dispositions this process was given. A pager
    // that has quit closes its end of the pipe: the write then fails instead of ending this process, however
    // the text reaches the pipe (Qt's own writes hold SIGPIPE back as well).
    const SignalsIgnored ignored{SIGINT, SIGQUIT, SIGPIPE};
    process.write(text);
    process.closeWriteChannel();
    process.waitForFinished(-1);
    return true;
}

} // namespace

OutputFacts factsOfThisProcess(bool noColorOption, bool noPagerOption)
{
    OutputFacts facts;
    facts.outputIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    facts.noColorOption = noColorOption;
    facts.noPagerOption = noPagerOption;
    facts.noColor = environmentValue("NO_COLOR");
    facts.term = environmentValue("TERM");
    facts.pager = environmentValue("PAGER");
    facts.less = environmentValue("LESS");
    return facts;
}

bool isDumbTerminal(const OutputFacts &facts)
{
    return !facts.term || facts.term->isEmpty() || *facts.term == QLatin1String("dumb");
}

bool wantsColour(const OutputFacts &facts)
{
    return facts.outputIsTerminal && !facts.noColorOption && (!facts.noColor || facts.noColor->isEmpty()) &&
           !isDumbTerminal(facts);
}

std::optional<PagerCommand> choosePager(const OutputFacts &facts)
{
    if (!facts.outputIsTerminal || facts.noPagerOption || isDumbTerminal(facts))
        return std::nullopt;
    QStringList words = facts.pager ? QProcess::splitCommand(*facts.pager) : QStringList{kDefaultPager};
    if (words.isEmpty() || words == QStringList{QStringLiteral("cat")})
        return std::nullopt;
    PagerCommand pager;
    pager.program = words.takeFirst();
    pager.arguments = words;
    if (!facts.less)
        pager.less = kDefaultLess;
    return pager;
}

ShownThrough showText(const QByteArray &text, const std::optional<PagerCommand> &pager)
{
    // What this process printed before comes before the text, wherever the text goes.
    std::fflush(stdout);
    if (pager && shownThroughPager(text, *pager))
        return ShownThrough::Pager;
    writeToStandardOutput(text);
    return ShownThrough::StandardOutput;
}

} // namespace TerminalOutput
