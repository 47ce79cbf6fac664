#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// The tool's two state files are small JSON objects that a forced reboot may follow at any moment.
namespace StateFile {

// Fills `object` from the file and returns true when the path names a regular file (directly or through
// symbolic links) that opens for reading. Text that is not a JSON object gives an empty object. A missing
// or unreadable file, and anything that is not a regular file (a FIFO, a device, a folder), leave
// `object` untouched and return false at once: reading never waits for a writer.
bool readObject(const QString &path, QJsonObject &object);

// Replaces the file with `object` as indented JSON (keys in ascending order). A symbolic link is followed
// and its final target replaced. Where the target's folder takes a new file, the content goes into a
// temporary file there that is renamed over the old one, so a power cut leaves either the old or the new
// content. Where the folder refuses new files but the existing file is writable, the file is rewritten in
// place; only then can a power cut leave a cut-off file. Returns false, with nothing changed, when the
// target is not a regular file, is write-protected, or is absent from a folder that refuses new files.
bool writeObject(const QString &path, const QJsonObject &object);

// Tells, without opening anything for writing, whether writeObject() on `path` can succeed, by the same
// rules.
bool canWrite(const QString &path);

// Removes the temporary files that an atomic replacement of `path` left behind when it was cut off: the
// regular files in the target's folder named after the target, a dot and six ASCII letters or digits.
// Returns the paths it removed.
QStringList removeStaleTemporaries(const QString &path);

} // namespace StateFile
