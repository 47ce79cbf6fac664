#pragma once

#include <QJsonObject>
#include <QString>

// The tool's two state files are small JSON objects that a forced reboot may follow at any moment.
namespace StateFile {

// Fills `object` from the file and returns true when the file exists and opens for reading. Text that
// is not a JSON object gives an empty object; a missing or unreadable file leaves `object` untouched.
bool readObject(const QString &path, QJsonObject &object);

// Replaces the file with `object` as indented JSON (keys in ascending order) through a temporary file in
// the same folder, so a power cut leaves either the old or the new content, never a cut-off one. Returns
// false, with the old file untouched, when the file is write-protected or its folder cannot be written.
bool writeObject(const QString &path, const QJsonObject &object);

// Tells, without opening anything for writing, whether writeObject() on `path` can succeed: the path is a
// regular file or absent, and the way writeObject() replaces it is permitted.
bool canWrite(const QString &path);

} // namespace StateFile
