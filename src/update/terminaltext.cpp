/*
 * Turns text or raw bytes from elsewhere into text that a terminal shows instead of acting on.
 * safeText walks UTF-16 units and safeBytes walks UTF-8; both bring their input down to code
 * points and hand these to appendCharacter, which decides between passing and escaping. A byte
 * that belongs to no well-formed sequence bypasses it and goes straight to appendHex. No state is
 * kept between calls.
 */
#include "terminaltext.h"

namespace TerminalText {

namespace {

constexpr char32_t kDelete = 0x7F;

bool isBidirectionalControl(char32_t codePoint)
{
    return (codePoint >= 0x202A && codePoint <= 0x202E) || (codePoint >= 0x2066 && codePoint <= 0x2069);
}

bool isC1Control(char32_t codePoint)
{
    return codePoint >= 0x80 && codePoint <= 0x9F;
}

void appendHex(QString &out, const char *prefix, uint value, int digits)
{
    out += QLatin1String(prefix);
    out += QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0'));
}

void appendCharacter(QString &out, char32_t codePoint, Layout layout)
{
    const bool keepsLayout = layout == Layout::MultiLine;
    // These cases come before the range test below, which would turn a line break into \x0a and a
    // tab into \x09.
    switch (codePoint) {
    case '\\':
        out += QLatin1String("\\\\");
        return;
    case '\n':
        out += keepsLayout ? QLatin1String("\n") : QLatin1String("\\n");
        return;
    case '\t':
        out += keepsLayout ? QLatin1String("\t") : QLatin1String("\\t");
        return;
    case '\r':
        out += QLatin1String("\\r");
        return;
    default:
        break;
    }
    if (codePoint < 0x20 || codePoint == kDelete)
        appendHex(out, "\\x", uint(codePoint), 2);
    else if (isC1Control(codePoint) || isBidirectionalControl(codePoint) || QChar::isSurrogate(codePoint))
        appendHex(out, "\\u", uint(codePoint), 4);
    else
        out += QStringView(QChar::fromUcs4(codePoint));
}

bool isContinuation(uchar byte)
{
    return byte >= 0x80 && byte <= 0xBF;
}

// The length of the well-formed UTF-8 sequence that starts at `at`, with its code point; 0 when the byte
// there starts none (Unicode's table of well-formed byte sequences: no overlong forms, no surrogates,
// nothing above U+10FFFF).
int wellFormedSequence(QByteArrayView bytes, qsizetype at, char32_t *codePoint)
{
    const uchar lead = uchar(bytes.at(at));
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    }
    int length = 0;
    // Only the second byte has bounds that depend on the lead: ED A0 would begin a surrogate, so
    // after ED it may reach only 9F.
    uchar secondLow = 0x80;
    uchar secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            secondLow = 0xA0;
        if (lead == 0xED)
            secondHigh = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            secondLow = 0x90;
        if (lead == 0xF4)
            secondHigh = 0x8F;
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    const uchar second = uchar(bytes.at(at + 1));
    if (second < secondLow || second > secondHigh)
        return 0;
    // Keeps the lead's value bits, to which the loop adds six from each later byte: for C3 A9 the
    // mask is 1F, C3 gives 3, and 3 << 6 joined with 29 gives E9, "é".
    char32_t value = lead & (0xFF >> (length + 1));
    for (int i = 1; i < length; ++i) {
        const uchar next = uchar(bytes.at(at + i));
        if (!isContinuation(next))
            return 0;
        value = (value << 6) | (next & 0x3F);
    }
    *codePoint = value;
    return length;
}

} // namespace

QString safeText(QStringView text, Layout layout)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar unit = text.at(at);
        if (unit.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate()) {
            appendCharacter(out, QChar::surrogateToUcs4(unit, text.at(at + 1)), layout);
            ++at;
        } else {
            appendCharacter(out, unit.unicode(), layout);
        }
    }
    return out;
}

QString safeBytes(QByteArrayView bytes, Layout layout)
{
    QString out;
    out.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        char32_t codePoint = 0;
        if (const int length = wellFormedSequence(bytes, at, &codePoint)) {
            appendCharacter(out, codePoint, layout);
            at += length;
        } else {
            // Only one byte is given up, so the next one can still start a character: E2 41 comes
            // out as \xe2A.
            appendHex(out, "\\x", uchar(bytes.at(at)), 2);
            ++at;
        }
    }
    return out;
}

} // namespace TerminalText
