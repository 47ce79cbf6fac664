/*
 * Checks a sysctl.conf line by line and reports each line that sysctl would reject or that sets
 * nothing. checkSysctl first looks for a file of blanks alone, then strips each line, skips
 * comments and splits the rest at the first "=". keyProblem judges the name before it. A line gets
 * at most one finding, with the line and column of its first problem.
 */
#include "sysctlchecks.h"

namespace {

const QByteArray kByteOrderMark("\xef\xbb\xbf");

// "\r" is a blank here, so the end of a CRLF line is stripped like a trailing space.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Where the text of `line` begins and ends once sysctl has stripped its blanks.
std::pair<qsizetype, qsizetype> strippedSpan(const QByteArray &line, qsizetype from, qsizetype to)
{
    // The span is half-open. On a line of blanks alone `from` runs up to `to`, so both ends come
    // out equal, which is how callers recognise an empty text.
    while (from < to && isBlank(line.at(from)))
        ++from;
    while (to > from && isBlank(line.at(to - 1)))
        --to;
    return {from, to};
}

// Why sysctl finds no setting of the name `key`; empty when the name has the form of one.
QString keyProblem(const QByteArray &key, bool firstLine)
{
    if (key.isEmpty())
        return QStringLiteral("no key before the \"=\" (sysctl: \"Path is not under /proc/sys\")");
    // Tested before the odd characters below, because the mark's bytes are all above 0x7f and
    // would otherwise get the less helpful message.
    if (firstLine && key.startsWith(kByteOrderMark))
        return QStringLiteral(
            "the file begins with a byte-order mark, which sysctl reads as part of the first "
            "key; save it as UTF-8 without a BOM");
    const auto odd = std::find_if(key.begin(), key.end(), [](char c) {
        // char may be signed; without the cast, bytes from 0x80 on would be negative and be taken
        // for blanks.
        const auto byte = quint8(c);
        return byte <= 0x20 || byte >= 0x7f;
    });
    if (odd != key.end())
        return quint8(*odd) <= 0x20
                   ? QStringLiteral("the key \"%1\" holds a blank, so sysctl finds no such setting")
                         .arg(QString::fromUtf8(key))
                   : QStringLiteral("the key \"%1\" holds a character no setting's name has")
                         .arg(QString::fromUtf8(key));
    // Dot and slash both separate the parts of a key, so mixed pairs such as "net./ipv4" are
    // refused like "net..ipv4".
    if (key.contains("..") || key.contains("//") || key.contains("./") || key.contains("/."))
        return QStringLiteral("the key \"%1\" repeats a separator, which sysctl refuses")
            .arg(QString::fromUtf8(key));
    if (key.endsWith('.') || key.endsWith('/'))
        return QStringLiteral("the key \"%1\" ends in a separator (sysctl: \"Invalid argument\")")
            .arg(QString::fromUtf8(key));
    return {};
}

} // namespace

Findings checkSysctl(const QString &file, const QByteArray &content)
{
    // A file with just a comment passes this test; one with nothing but spaces and newlines does
    // not.
    const auto firstText = std::find_if(content.begin(), content.end(), [](char c) { return !isBlank(c); });
    if (firstText == content.end())
        return {
            error(QStringLiteral("sysctl-empty"), file,
                  QStringLiteral("holds no setting and no comment: copied over /etc/sysctl.conf, it takes "
                                 "the board's kernel settings away; ship the settings, or leave the file "
                                 "as the board has it"))};
    Findings findings;
    const QList<QByteArray> lines = content.split('\n');
    for (qsizetype number = 0; number < lines.size(); ++number) {
        const QByteArray &line = lines.at(number);
        auto [begin, end] = strippedSpan(line, 0, line.size());
        // The comparison of begin and end must come first: on an empty line at(begin) would be out
        // of range.
        if (begin == end || line.at(begin) == '#' || line.at(begin) == ';')
            continue;
        if (line.at(begin) == '-')
            ++begin;
        const qsizetype equals = line.indexOf('=', begin);
        // Turns a byte offset into a column counted from 1 in characters: two bytes that form one
        // "é" before the offset count as one.
        auto place = [&](qsizetype column) { return int(QString::fromUtf8(line.left(column)).size()) + 1; };
        QString problem;
        qsizetype at = begin;
        if (equals < 0 || equals >= end) {
            problem =
                QStringLiteral("no \"=\": sysctl -p says \"invalid syntax\" and sets nothing from it; write "
                               "key = value");
        } else {
            // In "kernel.panic = 10" the "=" is at 13, the key spans 0 to 12 and the value 15 to
            // 17.
            const auto [keyBegin, keyEnd] = strippedSpan(line, begin, equals);
            const auto [valueBegin, valueEnd] = strippedSpan(line, equals + 1, end);
            problem = keyProblem(line.mid(keyBegin, keyEnd - keyBegin), number == 0);
            at = keyBegin;
            // A problem with the key outranks a missing value; for the latter the finding points
            // at the "=" instead of the key.
            if (problem.isEmpty() && valueBegin == valueEnd) {
                problem = QStringLiteral("no value after the \"=\": the line sets nothing");
                at = equals;
            }
        }
        // The setting's key names the finding, so that a baseline keeps it when lines move.
        const QByteArray key =
            line.mid(begin, (equals < 0 || equals >= end ? end : equals) - begin).trimmed();
        if (!problem.isEmpty())
            findings << error(QStringLiteral("sysctl-line-invalid"), file, problem)
                            .at(QString::fromUtf8(key))
                            .atPosition(int(number) + 1, place(at));
    }
    return findings;
}
