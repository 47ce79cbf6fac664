#pragma once

#include <QJsonValue>
#include <QString>
#include <QVersionNumber>

#include <optional>

// Application versions as the updater and the update configuration write them: "1.1.1", "v1.2",
// "1.1.10-rc1". They are compared number by number, so 1.1.10 comes after 1.2.0 and 2.0 after 1.9.9.
namespace Version {

// The numeric part of `text` (a leading "v" allowed, anything after the numbers ignored), or nothing when
// the text does not start with at least two numbers joined by a dot.
std::optional<QVersionNumber> parse(const QString &text);

// As above for a JSON value: anything but a string is no version.
std::optional<QVersionNumber> parse(const QJsonValue &value);

// Negative, zero or positive as `left` is older than, the same as or newer than `right`; trailing zeros do
// not count, so 1.2 equals 1.2.0.
int compare(const QVersionNumber &left, const QVersionNumber &right);

} // namespace Version
