/*
 * Takes ELF headers apart byte by byte, for both word sizes and byte orders, and describes files
 * that turn out to be something else. ElfFile::read() checks the magic, settles class and byte
 * order, and from then on reads through Bytes, with a Layout giving the offsets that differ by
 * class. Reads beyond the end give zero or nothing, so a cut-off file leaves fields blank instead
 * of failing. readFile() relies on that: it parses the head first and the whole file only for a
 * relocatable object.
 */
#include "elffile.h"

#include <QFile>

namespace {

// These first 16 bytes are laid out alike in every ELF file, so class and byte order can be read
// before either is known.
constexpr int kIdentSize = 16;
constexpr int kClassIndex = 4;
constexpr int kDataIndex = 5;
constexpr char kClass64 = 2;
constexpr char kDataLittleEndian = 1;
// Enough for any file's first bytes to tell what it is; a module's sections are read in full.
constexpr qint64 kHeadBytes = 512;

class Bytes
{
public:
    Bytes(const QByteArray &bytes, bool littleEndian) : m_bytes(bytes), m_littleEndian(littleEndian) {}

    bool has(quint64 offset, quint64 size) const
    {
        // Subtracting avoids the sum offset + size, which could wrap: 16 plus the largest 64-bit
        // size gives 15 and would pass.
        return offset <= quint64(m_bytes.size()) && size <= quint64(m_bytes.size()) - offset;
    }
    quint64 number(quint64 offset, int size) const
    {
        if (!has(offset, quint64(size)))
            return 0;
        quint64 value = 0;
        // Collects the value from its lowest byte up. For the big-endian bytes 00 B7, i = 0 takes
        // the second byte, 183, and i = 1 adds 0 shifted by 8, giving 183. The cast to quint8
        // keeps bytes from 0x80 up from turning negative.
        for (int i = 0; i < size; ++i) {
            const quint64 byte = quint8(m_bytes.at(qsizetype(offset) + (m_littleEndian ? i : size - 1 - i)));
            value |= byte << (8 * i);
        }
        return value;
    }
    QByteArray slice(quint64 offset, quint64 size) const
    {
        return has(offset, size) ? m_bytes.mid(qsizetype(offset), qsizetype(size)) : QByteArray();
    }

private:
    // A reference, not a copy, so the array has to outlive this object.
    const QByteArray &m_bytes;
    bool m_littleEndian;
};

// The layout of the header fields that differ between the two classes.
struct Layout
{
    int address;   // the size of an address or offset
    quint64 shoff; // e_shoff
    quint64 shentsize;
    quint64 shnum;
    quint64 shstrndx;
    quint64 sectionName;   // sh_name within a section header
    quint64 sectionOffset; // sh_offset
    quint64 sectionSize;   // sh_size
};

// Addresses take 8 bytes here and 4 in the 32-bit layout, which moves the fields that follow them.
constexpr Layout kLayout64{8, 0x28, 0x3A, 0x3C, 0x3E, 0x00, 0x18, 0x20};
constexpr Layout kLayout32{4, 0x20, 0x2E, 0x30, 0x32, 0x00, 0x10, 0x14};

QByteArray sectionNamed(const Bytes &bytes, const Layout &layout, const QByteArray &wanted)
{
    const quint64 tableOffset = bytes.number(layout.shoff, layout.address);
    const quint64 entrySize = bytes.number(layout.shentsize, 2);
    const quint64 count = bytes.number(layout.shnum, 2);
    const quint64 namesIndex = bytes.number(layout.shstrndx, 2);
    // A zero offset means there is no section table, and a names index beyond the count, or a
    // count of 0, leaves no way to look up names.
    if (tableOffset == 0 || entrySize == 0 || namesIndex >= count)
        return {};
    auto header = [&](quint64 index) { return tableOffset + index * entrySize; };
    // Section headers hold no names, only offsets into the string table that is itself the section
    // at namesIndex.
    const quint64 namesOffset = bytes.number(header(namesIndex) + layout.sectionOffset, layout.address);
    const QByteArray names =
        bytes.slice(namesOffset, bytes.number(header(namesIndex) + layout.sectionSize, layout.address));
    for (quint64 index = 0; index < count; ++index) {
        const quint64 nameAt = bytes.number(header(index) + layout.sectionName, 4);
        // Also skips every section when the string table lies beyond the bytes at hand and `names`
        // is empty.
        if (nameAt >= quint64(names.size()))
            continue;
        // The name runs from its offset to the next zero byte, and names may share a tail: offset
        // 5 into ".rela.text" reads ".text".
        if (QByteArray(names.constData() + nameAt) == wanted)
            return bytes.slice(bytes.number(header(index) + layout.sectionOffset, layout.address),
                               bytes.number(header(index) + layout.sectionSize, layout.address));
    }
    return {};
}

QByteArray vermagicIn(const QByteArray &modinfo)
{
    static const QByteArray key("vermagic=");
    // The section is a run of key=value entries separated by zero bytes: "license=GPL", then
    // "vermagic=6.1.84 SMP", gives "6.1.84 SMP".
    for (const QByteArray &entry : modinfo.split('\0')) {
        if (entry.startsWith(key))
            return entry.mid(key.size());
    }
    return {};
}

QString machineName(int machine)
{
    switch (machine) {
    case 3:
        return QStringLiteral("x86");
    case 8:
        return QStringLiteral("MIPS");
    case 20:
        return QStringLiteral("PowerPC");
    case 21:
        return QStringLiteral("PowerPC 64");
    case 40:
        return QStringLiteral("ARM");
    case 62:
        return QStringLiteral("x86-64");
    case ElfFile::kMachineAArch64:
        return QStringLiteral("AArch64");
    case 243:
        return QStringLiteral("RISC-V");
    default:
        break;
    }
    // A number not listed is still shown, 99 as "machine 99", so a message can name it.
    return QStringLiteral("machine %1").arg(machine);
}

} // namespace

QString ElfFile::machineText() const
{
    return QStringLiteral("%1 %2 %3")
        .arg(is64Bit ? QStringLiteral("64-bit") : QStringLiteral("32-bit"),
             littleEndian ? QStringLiteral("little-endian") : QStringLiteral("big-endian"),
             machineName(machine));
}

QString ElfFile::moduleRelease() const
{
    return QString::fromUtf8(moduleVermagic.left(moduleVermagic.indexOf(' ')));
}

std::optional<ElfFile> ElfFile::read(const QByteArray &bytes)
{
    // The literal is split because the E would otherwise be read as a further hex digit of \x7f.
    // The size check also covers the two at() calls below.
    if (bytes.size() < kIdentSize || !bytes.startsWith("\x7f"
                                                       "ELF"))
        return std::nullopt;
    ElfFile elf;
    // Any class other than 2 is taken as 32-bit, and any data byte other than 1 as big-endian.
    elf.is64Bit = bytes.at(kClassIndex) == kClass64;
    elf.littleEndian = bytes.at(kDataIndex) == kDataLittleEndian;
    const Bytes fields(bytes, elf.littleEndian);
    // The type at 0x10 and the machine at 0x12 sit at the same place in both classes, so they need
    // no Layout. An unlisted type stays Other.
    switch (fields.number(0x10, 2)) {
    case 1:
        elf.type = Type::Relocatable;
        break;
    case 2:
        elf.type = Type::Executable;
        break;
    case 3:
        elf.type = Type::SharedObject;
        break;
    default:
        break;
    }
    elf.machine = int(fields.number(0x12, 2));
    // An ordinary object file without a .modinfo section gets an empty vermagic.
    if (elf.type == Type::Relocatable)
        elf.moduleVermagic = vermagicIn(
            sectionNamed(fields, elf.is64Bit ? kLayout64 : kLayout32, QByteArrayLiteral(".modinfo")));
    return elf;
}

// Only a relocatable object, a module, is read whole, for its sections; of any other file the header
// is enough.
std::optional<ElfFile> ElfFile::readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray head = file.read(kHeadBytes);
    const std::optional<ElfFile> elf = read(head);
    if (!elf || elf->type != Type::Relocatable)
        return elf;
    // The file position is already behind the head, so readAll() returns just the rest and the two
    // together are the whole file.
    return read(head + file.readAll());
}

QString describeContent(const QByteArray &head)
{
    if (head.isEmpty())
        return QStringLiteral("an empty file");
    // Leading blanks and letter case are ignored for markup only; the signatures below have to
    // match from the very first byte.
    const QByteArray start = head.trimmed().left(64).toLower();
    if (start.startsWith("<!doctype html") || start.startsWith("<html") || start.startsWith("<?xml") ||
        start.startsWith("<head"))
        return QStringLiteral("an HTML page (a web page saved in its place?)");
    if (head.startsWith("!<arch>\n"))
        return QStringLiteral("an ar archive");
    // Has to come before the text check, which a script would pass as well.
    if (head.startsWith("#!"))
        return QStringLiteral("a script");
    if (head.startsWith("\x1f\x8b"))
        return QStringLiteral("a gzip file");
    if (head.startsWith("PK\x03\x04"))
        return QStringLiteral("a zip file");
    // Bytes from 0x80 up count as text so that UTF-8 passes: 0xC3 is accepted, while a zero byte
    // makes the file binary.
    const bool text = std::all_of(head.begin(), head.end(), [](char c) {
        const auto byte = quint8(c);
        return byte >= 0x20 || c == '\n' || c == '\r' || c == '\t' || byte >= 0x80;
    });
    if (!text)
        return QStringLiteral("binary data of no known kind");
    const QString firstLine = QString::fromUtf8(head.left(head.indexOf('\n'))).trimmed().left(60);
    return QStringLiteral("a text file (\"%1\")").arg(firstLine);
}
