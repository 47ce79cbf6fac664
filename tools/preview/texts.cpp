#include "texts.h"

#include "commandrunner.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace Texts {

QString counted(int count, const QString &singular, const QString &plural)
{
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? singular : plural);
}

QString shellLine(const QStringList &command)
{
    CommandOutcome outcome;
    outcome.command = command;
    return outcome.commandLine();
}

QString compactJson(const QJsonValue &value)
{
    if (value.isUndefined())
        return QStringLiteral("(none)");
    // A document holds only arrays and objects, so the value is written as the one item of an array.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace Texts
