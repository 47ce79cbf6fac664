#pragma once

#include <QJsonValue>
#include <QString>
#include <QVersionNumber>

#include <optional>

// Application versions as the updater and the update configuration write them: "1.1.1", "v1.2",
// "1.1.10-rc1". They are compared number by number, so 1.1.10 comes after 1.2.0 and 2.0 after 1.9.9.
namespace Version {

// The numbers of `text`, or nothing when the text is no version. A version is two or more numbers joined
// by dots ("1.1.5"), with a leading "v" allowed and an optional label after "-", "+" or "~" ("1.1.5-rc1",
// "2.0+build3", "1.2~beta"), which does not count in comparisons. Anything else is no version: "1.1.O",
// "1.2,0", "1.1.5.", "1.1.5 " (a blank), "111". The tool and the preview read versions only through here.
std::optional<QVersionNumber> parse(const QString &text);

// As above for a JSON value: anything but a string is no version.
std::optional<QVersionNumber> parse(const QJsonValue &value);

// Negative, zero or positive as `left` is older than, the same as or newer than `right`; trailing zeros do
// not count, so 1.2 equals 1.2.0.
int compare(const QVersionNumber &left, const QVersionNumber &right);

} // namespace Version
