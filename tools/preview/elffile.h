#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

class PayloadFile;

// What an ELF file says about the machine it is built for, the names a library goes by and needs (its
// dynamic section), and, for a kernel module, the kernel release it was built against. Only the parts a
// check needs are read: the header, the section table and the few sections named; nothing is run.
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
    bool hasDynamicSection = false;
    QString soname;     // DT_SONAME; empty when it has none
    QStringList needed; // DT_NEEDED, in the file's order

    static constexpr int kMachineAArch64 = 183;

    // Whether the board, a 64-bit little-endian AArch64 machine, can load it.
    bool fitsTheBoard() const { return is64Bit && littleEndian && machine == kMachineAArch64; }
    // "32-bit little-endian ARM", "64-bit little-endian x86-64"
    QString machineText() const;
    // The kernel release that vermagic begins with: "6.1.84-sample"; empty without one.
    QString moduleRelease() const;

    // Nothing when the file is not an ELF file.
    static std::optional<ElfFile> read(const PayloadFile &file);
};

// What a file that should be binary is instead, for a message: "an HTML page", "a text file", "empty".
QString describeContent(const QByteArray &head);
