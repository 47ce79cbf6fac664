#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Text that the tool did not write itself (a command's output, a file name from a payload), made safe to
// print on a terminal. A terminal acts on control characters instead of showing them: an escape sequence
// in a file name can clear the screen, set the window's title, or write the clipboard (OSC 52); a carriage
// return or a backspace lets what follows overwrite what was shown. So every character a terminal may act
// on is shown as a readable escape, and nothing else is changed:
//
//   \\               a backslash, so that an escape in the text cannot pass for one made here
//   \n \t            a line break and a tab, unless the caller asks for many lines, which keeps them
//   \r               a carriage return, always: it would move back over the line shown
//   \xNN             the other C0 controls (U+0000 to U+001F, ESC is \x1b) and DEL (\x7f); and, in bytes,
//                    each byte that is not part of well-formed UTF-8 (\xe9 for a Latin-1 "é", \x9b for the
//                    8-bit CSI), which a terminal would read in its own way
//   \uNNNN           the C1 controls (U+0080 to U+009F, \u009b is CSI), which some terminals act on as
//                    they act on ESC sequences; the bidirectional embeddings, overrides and isolates
//                    (U+202A to U+202E, U+2066 to U+2069), which reorder what follows them on the line,
//                    the tool's own words included, so that a file name can show as another; and a lone
//                    surrogate of a text, which no UTF-8 can carry
//
// Letters, digits, punctuation, symbols and spaces of every script pass as they are, as do the marks that
// set the direction of a single character (U+200E, U+200F), whose effect ends with the text.
namespace TerminalText {

enum class Layout
{
    OneLine,  // line breaks and tabs escaped too: the text stays on the line it is printed on
    MultiLine // line breaks and tabs kept, for output printed as a block of its own
};

QString safeText(QStringView text, Layout layout = Layout::OneLine);
// Bytes meant as UTF-8, such as a command's output or a file's name as the file system holds it.
QString safeBytes(QByteArrayView bytes, Layout layout = Layout::OneLine);

} // namespace TerminalText
