/*
 * Feeds byte arrays and strings to TerminalText::safeBytes and safeText and compares what comes
 * back with the exact text expected. Characters a terminal would obey have to come out as visible
 * escapes such as \x1b, while ordinary letters stay as they are. Each result is also scanned by a
 * rule written here, so a wrong expectation in a table cannot let a control character pass. Byte
 * rows that are well-formed UTF-8 go through both functions, which must agree; the second table
 * holds decoded strings, among them lone surrogates that no valid UTF-8 can give.
 */
#include "terminaltext.h"

#include <QTest>

using TerminalText::Layout;

// Lets the table carry a Layout as a column, since Qt Test stores cell values by their meta-type.
Q_DECLARE_METATYPE(Layout)

namespace {

// What a terminal may act on: what no safe text may hold.
bool mayActOn(char32_t codePoint, Layout layout)
{
    // Tested first, because both characters lie below 0x20 and the next condition would report
    // them. A carriage return gets no such exception: it moves the cursor back over a line already
    // written.
    if (layout == Layout::MultiLine && (codePoint == '\n' || codePoint == '\t'))
        return false;
    // C0 controls, DEL with the C1 controls, then the bidirectional embeddings, overrides and
    // isolates with their ends. U+200E, the left-to-right mark, lies outside these ranges, which
    // fits the row that expects it unchanged.
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F) ||
           (codePoint >= 0x202A && codePoint <= 0x202E) || (codePoint >= 0x2066 && codePoint <= 0x2069) ||
           QChar::isSurrogate(codePoint);
}

// Returns the first offending code point in a form fit for a failure message, for example U+001b
// for ESC, padded to four hex digits. An empty result means that none was found.
QString firstActedOn(const QString &text, Layout layout)
{
    for (const char32_t codePoint : text.toUcs4()) {
        if (mayActOn(codePoint, layout))
            return QStringLiteral("U+%1").arg(uint(codePoint), 4, 16, QLatin1Char('0'));
    }
    return {};
}

bool isWellFormedUtf8(const QByteArray &bytes)
{
    // Decoding puts U+FFFD in place of what it cannot read, and that encodes to ef bf bd, so
    // damaged input does not survive the round trip: the lone byte e9 comes back as three bytes.
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

} // namespace

// Escape sequences as attackers write them into file names and command output, and bytes that are not
// UTF-8, as the reader would print them.
class tst_TerminalText : public QObject
{
    Q_OBJECT

private slots:
    void bytesShownSafely_data();
    void bytesShownSafely();
    void textShownSafely_data();
    void textShownSafely();
};

void tst_TerminalText::bytesShownSafely_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<QString>("shown");

    const Layout oneLine = Layout::OneLine;
    const Layout lines = Layout::MultiLine;
    QTest::newRow("OSC 52 writes the clipboard, ended by BEL")
        << QByteArray("\x1b]52;c;cm0gLXJmIH4=\x07") << oneLine
        << QStringLiteral("\\x1b]52;c;cm0gLXJmIH4=\\x07");
    QTest::newRow("OSC 52 ended by ST") << QByteArray("\x1b]52;c;cm0gLXJmIH4=\x1b\\") << oneLine
                                        << QStringLiteral("\\x1b]52;c;cm0gLXJmIH4=\\x1b\\\\");
    QTest::newRow("OSC 0 sets the window's title") << QByteArray("\x1b]0;Update finished\x07") << oneLine
                                                   << QStringLiteral("\\x1b]0;Update finished\\x07");
    QTest::newRow("CSI 2J clears the screen, CSI H homes the cursor")
        << QByteArray("\x1b[2J\x1b[H") << oneLine << QStringLiteral("\\x1b[2J\\x1b[H");
    QTest::newRow("an ESC in a file name hides its middle")
        << QByteArray("libgood\x1b[8m.so; rm -rf ~\x1b[0m.so") << oneLine
        << QStringLiteral("libgood\\x1b[8m.so; rm -rf ~\\x1b[0m.so");
    QTest::newRow("an ESC in many lines of output") << QByteArray("Reading lists\n\x1b[2JDone\n") << lines
                                                    << QStringLiteral("Reading lists\n\\x1b[2JDone\n");
    // The literal is split because a hex escape takes every hex digit that follows: \x9b2 would be
    // read as one value. The same goes for the other split literals here, where a digit or a
    // letter from a to f comes next.
    QTest::newRow("C1 CSI, as UTF-8") << QByteArray("\xc2\x9b"
                                                    "2J")
                                      << oneLine << QStringLiteral("\\u009b2J");
    QTest::newRow("C1 OSC and ST, as UTF-8") << QByteArray("\xc2\x9d"
                                                           "0;title\xc2\x9c")
                                             << oneLine << QStringLiteral("\\u009d0;title\\u009c");
    QTest::newRow("C1 CSI, as the 8-bit byte") << QByteArray("\x9b"
                                                             "2J")
                                               << oneLine << QStringLiteral("\\x9b2J");
    QTest::newRow("a carriage return overwrites the line")
        << QByteArray("Failed: avahi-daemon\rInstalled: avahi-daemon") << lines
        << QStringLiteral("Failed: avahi-daemon\\rInstalled: avahi-daemon");
    QTest::newRow("backspaces overwrite words")
        << QByteArray("failed\b\b\b\b\b\bpassed") << oneLine
        << QStringLiteral("failed\\x08\\x08\\x08\\x08\\x08\\x08passed");
    // The length is given because the constructor would otherwise stop at the NUL and keep only
    // the a.
    QTest::newRow("NUL, BEL and DEL") << QByteArray("a\0b\x07"
                                                    "c\x7f",
                                                    6)
                                      << oneLine << QStringLiteral("a\\x00b\\x07c\\x7f");
    QTest::newRow("line breaks and tabs on one line")
        << QByteArray("one\ttwo\nthree") << oneLine << QStringLiteral("one\\ttwo\\nthree");
    QTest::newRow("line breaks and tabs kept in many lines")
        << QByteArray("one\ttwo\nthree") << lines << QStringLiteral("one\ttwo\nthree");
    QTest::newRow("a right-to-left override makes a name read backwards")
        << QByteArray("invoice\xe2\x80\xae"
                      "fdp.sh")
        << oneLine << QStringLiteral("invoice\\u202efdp.sh");
    QTest::newRow("a right-to-left isolate and its end") << QByteArray("a\xe2\x81\xa7"
                                                                       "b\xe2\x81\xa9"
                                                                       "c")
                                                         << oneLine << QStringLiteral("a\\u2067b\\u2069c");
    QTest::newRow("German, Chinese and an emoji as they are")
        << QByteArray("Größe: 中文 \xf0\x9f\x98\x80") << oneLine << QStringLiteral("Größe: 中文 \U0001F600");
    QTest::newRow("a left-to-right mark as it is") << QByteArray("a\xe2\x80\x8e"
                                                                 "b")
                                                   << oneLine << QStringLiteral("a\u200Eb");
    // Doubling keeps the escapes unambiguous: a real ESC shows as \x1b, and a backslash typed
    // before x1b shows as \\x1b, as the next row checks.
    QTest::newRow("a backslash doubled") << QByteArray("C:\\boot") << oneLine << QStringLiteral("C:\\\\boot");
    QTest::newRow("an escape written out is not taken for one")
        << QByteArray("\\x1b[2J") << oneLine << QStringLiteral("\\\\x1b[2J");
    QTest::newRow("Latin-1, not UTF-8") << QByteArray("caf\xe9") << oneLine << QStringLiteral("caf\\xe9");
    // A decoder that let overlong forms through would take c0 af for 2f, a slash, and c0 9b in the
    // next row for 1b, ESC. Here the bytes are escaped one by one instead.
    QTest::newRow("an overlong slash") << QByteArray("\xc0\xaf") << oneLine << QStringLiteral("\\xc0\\xaf");
    QTest::newRow("an overlong ESC") << QByteArray("\xc0\x9b") << oneLine << QStringLiteral("\\xc0\\x9b");
    QTest::newRow("an overlong three-byte form")
        << QByteArray("\xe0\x80\x9b") << oneLine << QStringLiteral("\\xe0\\x80\\x9b");
    QTest::newRow("an encoded surrogate")
        << QByteArray("\xed\xa0\x80") << oneLine << QStringLiteral("\\xed\\xa0\\x80");
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << oneLine
                                     << QStringLiteral("\\xf4\\x90\\x80\\x80");
    QTest::newRow("a sequence cut at the end")
        << QByteArray("ok \xe4\xb8") << oneLine << QStringLiteral("ok \\xe4\\xb8");
    // The letter ends the unfinished sequence without being swallowed: e4 and b8 are escaped, a
    // stays, and the complete e4 b8 ad after it decodes to U+4E2D.
    QTest::newRow("a sequence cut by a letter") << QByteArray("\xe4\xb8"
                                                              "a\xe4\xb8\xad")
                                                << oneLine << QStringLiteral("\\xe4\\xb8a中");
    QTest::newRow("a stray continuation byte and 0xff")
        << QByteArray("\x80x\xff") << oneLine << QStringLiteral("\\x80x\\xff");
}

void tst_TerminalText::bytesShownSafely()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Layout, layout);
    QFETCH(QString, shown);

    const QString safe = TerminalText::safeBytes(bytes, layout);
    QCOMPARE(safe, shown);
    QVERIFY2(firstActedOn(safe, layout).isEmpty(), qPrintable(firstActedOn(safe, layout)));
    // Text decoded before it is shown says the same, as long as nothing was lost in decoding it.
    if (isWellFormedUtf8(bytes))
        QCOMPARE(TerminalText::safeText(QString::fromUtf8(bytes), layout), shown);
}

void tst_TerminalText::textShownSafely_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("ESC") << QStringLiteral("\x1b[31mred") << QStringLiteral("\\x1b[31mred");
    QTest::newRow("C1 CSI") << QString(QChar(0x9B)) + QStringLiteral("2J") << QStringLiteral("\\u009b2J");
    QTest::newRow("a lone high surrogate")
        << QString(QChar(0xD800)) + QStringLiteral("x") << QStringLiteral("\\ud800x");
    QTest::newRow("a lone low surrogate at the end")
        << QStringLiteral("x") + QChar(0xDC00) << QStringLiteral("x\\udc00");
    QTest::newRow("a surrogate pair") << QStringLiteral("\U0001F600") << QStringLiteral("\U0001F600");
    QTest::newRow("a right-to-left embedding") << QStringLiteral("a\u202Bb") << QStringLiteral("a\\u202bb");
}

void tst_TerminalText::textShownSafely()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);

    const QString safe = TerminalText::safeText(text);
    QCOMPARE(safe, shown);
    QVERIFY2(firstActedOn(safe, Layout::OneLine).isEmpty(), qPrintable(firstActedOn(safe, Layout::OneLine)));
}

QTEST_APPLESS_MAIN(tst_TerminalText)
#include "tst_terminaltext.moc"
