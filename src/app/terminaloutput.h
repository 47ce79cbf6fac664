#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// How the reader's text reaches the engineer, as the system journal's reader does it: in colour and through
// a pager only on a terminal, so that the same command piped into a file or another program gives plain
// text at once. The decisions take their facts as arguments; factsOfThisProcess() reads them.
namespace TerminalOutput {

struct OutputFacts
{
    bool outputIsTerminal = false;  // standard output
    bool noColorOption = false;     // --no-color
    bool noPagerOption = false;     // --no-pager
    std::optional<QString> noColor; // NO_COLOR, when set
    std::optional<QString> term;    // TERM, when set
    std::optional<QString> pager;   // PAGER, when set
    std::optional<QString> less;    // LESS, when set
};

OutputFacts factsOfThisProcess(bool noColorOption, bool noPagerOption);

// A terminal that is "dumb", or of no kind named at all, may show an escape sequence as text.
bool isDumbTerminal(const OutputFacts &facts);

// Colour on a terminal that is not dumb, unless --no-color is given or NO_COLOR is set to anything but
// the empty string.
bool wantsColour(const OutputFacts &facts);

// A pager: a program with its arguments, which no shell reads.
struct PagerCommand
{
    QString program;
    QStringList arguments;
    // LESS for it, when the environment has none: quit when the text fits on the screen (F), pass colours
    // through (R), and leave the text on the screen when it ends (X).
    std::optional<QString> less;
};

// On a terminal that is not dumb and without --no-pager, whatever the text's length, since a pager that
// is told F ends at once when the text fits on the screen: PAGER split into words at its spaces, double
// quotes keeping a word with spaces together (QProcess::splitCommand; no shell, so nothing else of a
// shell's line means anything), none when PAGER is empty, blank or "cat"; `less` when PAGER is not set.
std::optional<PagerCommand> choosePager(const OutputFacts &facts);

enum class ShownThrough
{
    Pager,
    StandardOutput
};

// Hands the text to the pager and waits until it ends; the user may quit it before it has read the whole
// text, which is no error. Without a pager, or when it cannot start, the text goes to standard output.
// While the pager runs, Ctrl-C and Ctrl-\ are the pager's (less stops a search with them), so that the
// tool never ends before its pager and leaves it reading the terminal after the shell took it back.
ShownThrough showText(const QByteArray &text, const std::optional<PagerCommand> &pager);

} // namespace TerminalOutput
