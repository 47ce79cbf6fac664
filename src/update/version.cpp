#include "version.h"

namespace Version {

std::optional<QVersionNumber> parse(const QString &text)
{
    QStringView digits(text);
    if (digits.startsWith(QLatin1Char('v')))
        digits = digits.mid(1);
    if (digits.isEmpty() || !digits.front().isDigit())
        return std::nullopt;
    const QVersionNumber number = QVersionNumber::fromString(digits);
    if (number.segmentCount() < 2)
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
