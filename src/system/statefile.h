#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// The tool's two state files are small JSON objects that a forced reboot may follow at any moment.
namespace StateFile {

// Larger than any state file the tool or the updater writes: a file beyond it is damaged to read(), and is
// neither copied by keepDamagedCopy() nor rewritten in place by writeObject().
constexpr qint64 kMaxBytes = 1024 * 1024;

// What read() found at a state file's path.
struct Reading
{
    enum class Kind
    {
        Missing,    // nothing at the path, not even a symbolic link
        Object,     // a regular file holding one JSON object: `object`
        Damaged,    // a regular file whose bytes are not one JSON object: `reason` says why
        Unreadable, // something is there that cannot be read as a file: `reason` says why
    };

    Kind kind = Kind::Missing;
    QJsonObject object;
    // Object only: how many NUL bytes after the object were passed over (a power cut can leave them).
    qsizetype ignoredNulBytes = 0;
    // Damaged and Unreadable: a short text for the log view and the journal, such as "empty" or
    // "not a JSON object: unterminated object at byte 37".
    QString reason;
};

// Reads the file the path names, following symbolic links, without ever waiting for a writer, and tells
// a missing file from a present one that cannot be used. Damaged: empty, only NUL bytes or white space,
// not valid JSON (cut off, nested too deeply, followed by anything but NUL bytes and white space), valid
// JSON whose top level is not an object, or more than kMaxBytes. A dangling symbolic link, a link loop,
// a FIFO, a device, a folder or a file that does not open for reading is Unreadable.
Reading read(const QString &path);
// The same for bytes read otherwise (the preview reads a payload's files itself): Object or Damaged.
Reading parse(const QByteArray &bytes);

// Copies the bytes of the regular file at `path` to `path` + ".damaged", replacing that file atomically,
// so that they survive a later rewrite of `path`. Returns the copy's path, or an empty string when no
// copy was made (the file is missing, not a regular file, unreadable or larger than kMaxBytes, or the
// copy could not be written); in that case nothing should rewrite `path` either. What a cut-off copy
// leaves behind is removed by removeStaleTemporaries() on the copy's path.
QString keepDamagedCopy(const QString &path);

// Replaces the file with `object` as indented JSON (keys in ascending order). A symbolic link is followed
// and its final target replaced. Where the target's folder takes a new file, the content goes into a
// temporary file there that is written, synced, and renamed over the old one, so a power cut leaves
// either the old or the new content. Where the folder refuses new files but the existing file is
// readable and writable (and at most kMaxBytes), the file is first grown with white space to the new size (so
// it still reads as the old object), then overwritten and cut to length; only then can a power cut leave a
// mixed file. Returns true once the new content is in place and synced. Returns false, with the old file
// exactly as it was and no temporary file left, when anything fails before that: the target is not a regular
// file, is write-protected, or is absent from a folder that refuses new files, or a write, sync or rename
// fails (a full file system, a file size limit, an I/O error).
bool writeObject(const QString &path, const QJsonObject &object);

// Tells, without opening anything for writing, whether writeObject() on `path` can succeed, by the same
// rules, room on the file system aside.
bool canWrite(const QString &path);

// The bytes that a writer without privileges can still put into the file system that holds `folder`, or
// -1 when that cannot be told (the folder is missing, say). For the checks before any work starts: room
// for the state files beside the result file, room for the kernel package where it is installed.
qint64 freeBytes(const QString &folder);

// Removes the temporary files that an atomic replacement of `path` left behind when it was cut off: the
// regular files in the target's folder named after the target, a dot and six ASCII letters or digits.
// Returns the paths it removed.
QStringList removeStaleTemporaries(const QString &path);

} // namespace StateFile
