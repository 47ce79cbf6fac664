/*
 * Reads JSON state files and replaces them whole.
 */
#include "statefile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTextStream>

#include <unistd.h>

namespace StateFile {

bool readObject(const QString &path, QJsonObject &object)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream stream(&file);
    object = QJsonDocument::fromJson(stream.readAll().toUtf8()).object();
    return true;
}

bool writeObject(const QString &path, const QJsonObject &object)
{
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    QSaveFile file(path);
    // A failed open or short write skips commit(), and QSaveFile then drops its temporary file and
    // leaves the old one.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

bool canWrite(const QString &path)
{
    const QFileInfo info(path);
    // QSaveFile refuses to replace a write-protected file, even where the folder would permit the
    // rename.
    if (info.exists() && (!info.isFile() || ::access(QFile::encodeName(path).constData(), W_OK) != 0))
        return false;
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    // Creating the temporary file and renaming it need write and search permission on the folder.
    return ::access(folder.constData(), W_OK | X_OK) == 0;
}

} // namespace StateFile
