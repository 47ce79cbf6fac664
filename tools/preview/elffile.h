#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What the header of an ELF file says about the machine it is built for, and, for a kernel module, the
// kernel release it was built against. Read from the file's own bytes; nothing is run.
struct ElfFile
{
    enum class Type
    {
        Other,
        Relocatable, // an object file, as a kernel module is
        Executable,
        SharedObject
    };

    bool is64Bit = false;
    bool littleEndian = false;
    int machine = 0; // e_machine: 183 for AArch64
    Type type = Type::Other;
    QByteArray moduleVermagic; // a module's "vermagic" from its .modinfo section; empty when it has none

    static constexpr int kMachineAArch64 = 183;

    // Whether the board, a 64-bit little-endian AArch64 machine, can load it.
    bool fitsTheBoard() const { return is64Bit && littleEndian && machine == kMachineAArch64; }
    // "32-bit little-endian ARM", "64-bit little-endian x86-64"
    QString machineText() const;
    // The kernel release that vermagic begins with: "6.1.84-sample"; empty without one.
    QString moduleRelease() const;

    // Nothing when the bytes are not an ELF file.
    static std::optional<ElfFile> read(const QByteArray &bytes);
    static std::optional<ElfFile> readFile(const QString &path);
};

// What a file that should be binary is instead, for a message: "an HTML page", "a text file", "empty".
QString describeContent(const QByteArray &head);
