#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A payload file as the preview may read it: looked at before it is opened, and opened only when it is a
// regular file inside the payload. A FIFO, a device or a file reached through a folder that leads out of
// the payload is never opened, so nothing the payload holds can stop the preview or make it read elsewhere.
class PayloadFile
{
public:
    enum class Kind
    {
        Missing,
        Regular,
        Folder,
        Link,
        Fifo,
        Socket,
        Device
    };

    // Far more than a configuration, a desktop entry or a start-up file can be.
    static constexpr qint64 kMaxTextBytes = 1024 * 1024;
    // Far more than a module, a library or a program for the board can be.
    static constexpr qint64 kMaxBinaryBytes = 64 * 1024 * 1024;

    // What `path` itself is, its last component not followed.
    static Kind kindOf(const QString &path);
    // "a FIFO", "a socket", "a device file", "a folder", ...
    static QString kindText(Kind kind);
    // Whether `path`, every link on the way followed, lies inside `payloadDir`.
    static bool isInside(const QString &path, const QString &payloadDir);

    // Opens `path` for reading when it is a regular file inside `payloadDir`; nothing otherwise.
    static std::optional<PayloadFile> open(const QString &path, const QString &payloadDir);
    // The whole file, when it is such a file of at most `maxBytes`.
    static std::optional<QByteArray> readWhole(const QString &path, const QString &payloadDir,
                                               qint64 maxBytes);

    PayloadFile(PayloadFile &&other) noexcept;
    PayloadFile &operator=(PayloadFile &&other) noexcept;
    PayloadFile(const PayloadFile &) = delete;
    PayloadFile &operator=(const PayloadFile &) = delete;
    ~PayloadFile();

    qint64 size() const { return m_size; }
    // At most `bytes` from `offset`; fewer at the end of the file or when the read fails.
    QByteArray read(quint64 offset, qint64 bytes) const;

private:
    PayloadFile(int descriptor, qint64 size) : m_descriptor(descriptor), m_size(size) {}

    int m_descriptor = -1;
    qint64 m_size = 0;
};
