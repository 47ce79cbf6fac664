/*
 * Reads the few facts a check needs from an ELF file and names what a non-ELF file holds instead.
 * ElfFile::read takes the header first, then builds a Sections object, which loads the section
 * table and the section names. From there a relocatable file goes to its .modinfo section for the
 * vermagic, and other types go to the dynamic section for the library names. Class and byte order
 * come from the header and must be known before any other number is read, since they decide field
 * offsets and widths. Out-of-range reads yield zero or an empty value, so a damaged file gives
 * fewer facts.
 */
#include "elffile.h"

#include "payloadfile.h"

#include <QList>

namespace {

constexpr int kIdentSize = 16;
constexpr int kClassIndex = 4;
constexpr int kDataIndex = 5;
constexpr char kClass64 = 2;
constexpr char kDataLittleEndian = 1;
// The size of the 64-bit header; the 32-bit one has 52 bytes, so one read serves both classes.
constexpr qint64 kHeaderBytes = 64;
// Bounds on what one section may cost to read: a section table, a .modinfo, a dynamic section and its
// strings are far smaller in any real file, and a file that claims more is not read further.
constexpr quint64 kMaxTableBytes = 4 * 1024 * 1024;
constexpr quint64 kMaxSectionBytes = 16 * 1024 * 1024;
constexpr quint32 kSectionDynamic = 6;
constexpr quint64 kTagNull = 0;
constexpr quint64 kTagNeeded = 1;
constexpr quint64 kTagSoname = 14;

// Takes `size` bytes at `offset` as an unsigned number. The bytes B7 00 give 183 in little-endian
// order; in big-endian order the index runs from the last byte backwards, so 00 B7 gives the same.
quint64 numberIn(const QByteArray &bytes, quint64 offset, int size, bool littleEndian)
{
    // Subtracting from the size, after the offset has been checked, keeps a huge offset from
    // wrapping round as offset + size could.
    if (offset > quint64(bytes.size()) || quint64(size) > quint64(bytes.size()) - offset)
        return 0;
    quint64 value = 0;
    for (int i = 0; i < size; ++i) {
        const quint64 byte = quint8(bytes.at(qsizetype(offset) + (littleEndian ? i : size - 1 - i)));
        value |= byte << (8 * i);
    }
    return value;
}

// The layout of the fields that differ between the two classes.
struct Layout
{
    int address;   // the size of an address or offset
    quint64 shoff; // e_shoff
    quint64 shentsize;
    quint64 shnum;
    quint64 shstrndx;
    quint64 sectionType;   // sh_type within a section header
    quint64 sectionOffset; // sh_offset
    quint64 sectionSize;   // sh_size
    quint64 sectionLink;   // sh_link
};

// The values are positional, in the order of Layout's fields; reordering the struct means
// reordering both lines.
constexpr Layout kLayout64{8, 0x28, 0x3A, 0x3C, 0x3E, 0x04, 0x18, 0x20, 0x28};
constexpr Layout kLayout32{4, 0x20, 0x2E, 0x30, 0x32, 0x04, 0x10, 0x14, 0x18};

struct Section
{
    // An offset into the section name table, not the name itself.
    quint32 name = 0;
    quint32 type = 0;
    quint64 offset = 0;
    quint64 size = 0;
    quint32 link = 0;
};

// The file's sections, read from its header and section table alone.
class Sections
{
public:
    Sections(const PayloadFile &file, const QByteArray &header, bool is64Bit, bool littleEndian)
        : m_file(file), m_layout(is64Bit ? kLayout64 : kLayout32), m_littleEndian(littleEndian)
    {
        const quint64 tableOffset = number(header, m_layout.shoff, m_layout.address);
        const quint64 entrySize = number(header, m_layout.shentsize, 2);
        const quint64 count = number(header, m_layout.shnum, 2);
        // sh_link is the last field used, so an entry must reach its end: 0x28 + 4 = 44 bytes in a
        // 64-bit file, 0x18 + 4 = 28 in a 32-bit one. This also rules out an entry size of zero,
        // with which the loop below would never end.
        const quint64 headerSize = quint64(m_layout.sectionLink) + 4;
        // Both factors are 16-bit numbers, so their product cannot overflow.
        if (tableOffset == 0 || entrySize < headerSize || count * entrySize > kMaxTableBytes)
            return;
        const QByteArray table = file.read(tableOffset, qint64(count * entrySize));
        // Only whole entries count: if the table comes back short, a partial last one is dropped.
        for (quint64 index = 0; (index + 1) * entrySize <= quint64(table.size()); ++index) {
            const quint64 at = index * entrySize;
            // The file's own entry size sets the stride, so entries longer than the known fields
            // still line up.
            m_sections.push_back({quint32(number(table, at, 4)),
                                  quint32(number(table, at + m_layout.sectionType, 4)),
                                  number(table, at + m_layout.sectionOffset, m_layout.address),
                                  number(table, at + m_layout.sectionSize, m_layout.address),
                                  quint32(number(table, at + m_layout.sectionLink, 4))});
        }
        // The name table is itself a section, so this has to wait until the list is filled. With
        // an index outside the list the names stay empty: named() then finds nothing, while
        // ofType() and at() still work.
        const quint64 namesIndex = number(header, m_layout.shstrndx, 2);
        if (namesIndex < quint64(m_sections.size()))
            m_names = contents(m_sections.at(qsizetype(namesIndex)));
    }

    // A section over the size bound reads as empty, the same as one without content. The bound
    // also keeps the size within qint64.
    QByteArray contents(const Section &section) const
    {
        return section.size > kMaxSectionBytes ? QByteArray()
                                               : m_file.read(section.offset, qint64(section.size));
    }

    std::optional<Section> named(const QByteArray &wanted) const
    {
        for (const Section &section : m_sections) {
            // The offset is checked before it is added to the pointer; the name then runs to the
            // next zero byte.
            if (section.name < quint64(m_names.size()) &&
                QByteArray(m_names.constData() + section.name) == wanted)
                return section;
        }
        return std::nullopt;
    }

    std::optional<Section> ofType(quint32 type) const
    {
        for (const Section &section : m_sections) {
            if (section.type == type)
                return section;
        }
        return std::nullopt;
    }

    std::optional<Section> at(quint32 index) const
    {
        return index < quint32(m_sections.size()) ? std::optional<Section>(m_sections.at(index))
                                                  : std::nullopt;
    }

    quint64 number(const QByteArray &bytes, quint64 offset, int size) const
    {
        return numberIn(bytes, offset, size, m_littleEndian);
    }
    int addressSize() const { return m_layout.address; }

private:
    // Held by reference: the file must outlive this object.
    const PayloadFile &m_file;
    const Layout &m_layout;
    bool m_littleEndian;
    QList<Section> m_sections;
    QByteArray m_names;
};

// The section is a run of zero-terminated "key=value" entries; the first with this key wins, and
// its value is returned without the key.
QByteArray vermagicIn(const QByteArray &modinfo)
{
    static const QByteArray key("vermagic=");
    for (const QByteArray &entry : modinfo.split('\0')) {
        if (entry.startsWith(key))
            return entry.mid(key.size());
    }
    return {};
}

// A string table packs zero-terminated strings, and the offset points at the start of one. An
// offset past the end gives an empty string.
QString stringAt(const QByteArray &strings, quint64 offset)
{
    return offset < quint64(strings.size()) ? QString::fromUtf8(strings.constData() + offset) : QString();
}

// DT_SONAME and DT_NEEDED of the dynamic section, their names from the string table it links to.
void readDynamicSection(const Sections &sections, ElfFile &elf)
{
    const std::optional<Section> dynamic = sections.ofType(kSectionDynamic);
    if (!dynamic)
        return;
    // Set before the contents are read, so it holds even when the entries or their strings turn
    // out unreadable.
    elf.hasDynamicSection = true;
    const std::optional<Section> stringTable = sections.at(dynamic->link);
    const QByteArray strings = stringTable ? sections.contents(*stringTable) : QByteArray();
    const QByteArray entries = sections.contents(*dynamic);
    const int field = sections.addressSize();
    // Each entry is a tag and a value, both of address size: 16 bytes a step in a 64-bit file, 8
    // in a 32-bit one.
    for (quint64 at = 0; at + 2 * quint64(field) <= quint64(entries.size()); at += 2 * quint64(field)) {
        const quint64 tag = sections.number(entries, at, field);
        const quint64 value = sections.number(entries, at + quint64(field), field);
        // The null tag ends the list; what follows it in the section is padding.
        if (tag == kTagNull)
            break;
        if (tag == kTagNeeded)
            elf.needed << stringAt(strings, value);
        else if (tag == kTagSoname)
            elf.soname = stringAt(strings, value);
    }
}

// The numbers are e_machine values; one without a name here is shown as it is, 99 as "machine 99".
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
    // "6.1.84-sample SMP" has its first space at index 13, which leaves "6.1.84-sample".
    return QString::fromUtf8(moduleVermagic.left(moduleVermagic.indexOf(' ')));
}

std::optional<ElfFile> ElfFile::read(const PayloadFile &file)
{
    const QByteArray header = file.read(0, kHeaderBytes);
    // The size test makes the class and byte order lookups below valid. The literal is split
    // because E is a hex digit and would otherwise be read as part of the \x7f escape.
    if (header.size() < kIdentSize || !header.startsWith("\x7f"
                                                         "ELF"))
        return std::nullopt;
    ElfFile elf;
    elf.is64Bit = header.at(kClassIndex) == kClass64;
    elf.littleEndian = header.at(kDataIndex) == kDataLittleEndian;
    // The type and the machine lie before the first address-sized field, so their offsets are the
    // same in both classes and need no Layout.
    switch (numberIn(header, 0x10, 2, elf.littleEndian)) {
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
    elf.machine = int(numberIn(header, 0x12, 2, elf.littleEndian));
    const Sections sections(file, header, elf.is64Bit, elf.littleEndian);
    if (elf.type == Type::Relocatable) {
        if (const std::optional<Section> modinfo = sections.named(QByteArrayLiteral(".modinfo")))
            elf.moduleVermagic = vermagicIn(sections.contents(*modinfo));
    } else {
        readDynamicSection(sections, elf);
    }
    return elf;
}

QString describeContent(const QByteArray &head)
{
    if (head.isEmpty())
        return QStringLiteral("an empty file");
    // Trimmed and lowercased, so that leading blank lines or "<!DOCTYPE HTML>" still match. The
    // signatures further down are compared with the untouched head, since they must stand at its
    // first byte.
    const QByteArray start = head.trimmed().left(64).toLower();
    if (start.startsWith("<!doctype html") || start.startsWith("<html") || start.startsWith("<?xml") ||
        start.startsWith("<head"))
        return QStringLiteral("an HTML page (a web page saved in its place?)");
    // This and the script test come before the text test, which both would pass; gzip and zip data
    // would fail it and be reported as unknown.
    if (head.startsWith("!<arch>\n"))
        return QStringLiteral("an ar archive");
    if (head.startsWith("#!"))
        return QStringLiteral("a script");
    if (head.startsWith("\x1f\x8b"))
        return QStringLiteral("a gzip file");
    if (head.startsWith("PK\x03\x04"))
        return QStringLiteral("a zip file");
    // One control byte other than tab, line feed or carriage return makes the head binary. Bytes
    // from 0x80 up pass, so UTF-8 text with accented letters counts as text.
    const bool text = std::all_of(head.begin(), head.end(), [](char c) {
        const auto byte = quint8(c);
        return byte >= 0x20 || c == '\n' || c == '\r' || c == '\t' || byte >= 0x80;
    });
    if (!text)
        return QStringLiteral("binary data of no known kind");
    const QString firstLine = QString::fromUtf8(head.left(head.indexOf('\n'))).trimmed().left(60);
    return QStringLiteral("a text file (\"%1\")").arg(firstLine);
}
