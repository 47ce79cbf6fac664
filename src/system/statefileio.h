#pragma once

#include "statefile.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>
#include <unistd.h>

// The descriptor-level reads and writes that the state files' reading and writing share.
namespace StateFile::Io {

// Closes a descriptor on every path out of a function.
class Descriptor
{
public:
    explicit Descriptor(int descriptor = -1) : m_descriptor(descriptor) {}
    ~Descriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_descriptor; }
    bool isValid() const { return m_descriptor >= 0; }
    // Closes now: some file systems report a failed write only here.
    bool close()
    {
        const int descriptor = m_descriptor;
        m_descriptor = -1;
        return ::close(descriptor) == 0;
    }

private:
    int m_descriptor;
};

bool writeAllAt(int descriptor, const QByteArray &bytes, off_t offset);
// Reads at most `limit` + 1 bytes, so that a caller can tell a file beyond the limit.
bool readUpTo(int descriptor, qint64 limit, QByteArray &bytes);
// Opening a FIFO for reading waits for a writer and opening a device can act on it, so the type is
// checked first. The open itself cannot wait either, and the type is checked again on what was opened,
// in case something else was put at the path in between. On failure `found` says what is there instead.
int openRegularFileForReading(const QString &path, Reading &found);

} // namespace StateFile::Io
