#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>

// How the preview writes things down, the same in every part of its report.
namespace Texts {

// "1 start", "3 starts"
QString counted(int count, const QString &singular, const QString &plural);

// The command as a POSIX shell would take it: "sudo cp -rf '/opt/a b' /etc/."
QString shellLine(const QStringList &command);

// A JSON value on one line; "(none)" for a value that is not there.
QString compactJson(const QJsonValue &value);

} // namespace Texts
