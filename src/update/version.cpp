#include "version.h"

#include <QRegularExpression>

namespace Version {

namespace {

// Numbers joined by dots, at least two, then at most a label after "-", "+" or "~" made of letters,
// digits and the marks that packaging uses. Nothing else, not even a blank at either end.
const QRegularExpression &versionPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(\Av?([0-9]+(?:\.[0-9]+)+)(?:[-+~][0-9A-Za-z][0-9A-Za-z.+~-]*)?\z)"));
    return pattern;
}

} // namespace

std::optional<QVersionNumber> parse(const QString &text)
{
    const QRegularExpressionMatch match = versionPattern().match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QStringView numbers = match.capturedView(1);
    qsizetype readUpTo = 0;
    const QVersionNumber number = QVersionNumber::fromString(numbers, &readUpTo);
    // A number too large for a segment ends the reading early; that is no version either.
    if (readUpTo != numbers.size())
        return std::nullopt;
    return number;
}

std::optional<QVersionNumber> parse(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return parse(value.toString());
}

int compare(const QVersionNumber &left, const QVersionNumber &right)
{
    return QVersionNumber::compare(left.normalized(), right.normalized());
}

} // namespace Version
