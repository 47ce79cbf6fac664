/*
 * Copies a sample update payload into a temporary folder, alters it, runs the preview on it and
 * compares exit code and report with what the alteration must bring. Two table-driven tests take a
 * Change from their rows: make() applies it, PreviewRun::run() judges the result, and
 * ownFindings() boils the parsed report down to lines that can be compared. The other three tests
 * share makeThreeFindings() and look at the SARIF log, the JUnit report and the baseline.
 * Libraries are assembled in memory by boardElf(), so no AArch64 compiler is involved. Since
 * make() starts by copying the sample, further edits to a payload come after it and before the
 * run.
 */
#include "previewrun.h"
#include "shardedtest.h"

#include <QJsonArray>
#include <QSet>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace PreviewRun;

// The payload's files judged as the board will use them, whatever version installs them, and the report
// as a pipeline reads it. Each payload is a copy of the sample update with one thing changed; the preview
// runs the tool only through its sandbox.
class tst_PreviewChecks : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before every data row, not just once for a test function, so a row can
    // be passed over here before its payload is copied and judged.
    void init() { SKIP_ROW_OF_OTHER_SHARD(); }
    void catchesWhatBreaksTheBoard_data();
    void catchesWhatBreaksTheBoard();
    void leavesHarmlessChangesAlone_data();
    void leavesHarmlessChangesAlone();
    void writesSarifThatItsValidatorAccepts();
    void writesJunitThatItsParserReads();
    void failsOnNewFindingsOnlyWithABaseline();
};

namespace {

// Each value has one case in make() and one row in a _data function: those above the harmless mark
// in catchesWhatBreaksTheBoard_data(), those below it in leavesHarmlessChangesAlone_data(). A new
// value needs both. The switch in make() has no default, so a value without a case would leave the
// plain sample and its row would judge an unchanged payload.
enum class Change
{
    RcLocalWithoutInterpreter,
    RcLocalThatDashCannotParse,
    BashRcLocalThatBashCannotParse,
    UvcGadgetScriptWithCrlf,
    RcLocalNotExecutable,
    RcLocalWithByteOrderMark,
    SysctlLineWithoutEquals,
    SysctlSettingWithoutValue,
    SysctlEmpty,
    DesktopEntryHidden,
    DesktopEntryWithoutType,
    DesktopEntryOnlyInAnotherDesktop,
    DesktopEntryNotInTheSessionsDesktop,
    DesktopEntryTryExecByName,
    DesktopEntryAutostartDisabled,
    DesktopEntryToolByName,
    LibraryOfAnotherSoname,
    LibraryNeedingAMissingOne,
    UvcGadgetNeedingAMissingLibrary,
    ReleaseNotesInLib,
    StaticArchiveInLib,
    NeedUpdateWrittenTwice,
    SectionWrittenTwice,
    BeforeVersionWrittenTwiceInTheVariant,
    KernelPackageWithoutImage,
    KernelPackageWithoutImageOrModules,
    FifoInLib,
    FifoAsConfiguration,
    LibLinkedToAFolderOutsideWithAFifo,
    SparseModuleOf2GiB,
    SparseLibraryOf100MiB,
    // harmless
    ConfigurationWithByteOrderMark,
    ConfigurationWithCrlf,
    BashRcLocal,
    SysctlWithCrlf,
    SysctlWithQuietAndCommentLines,
    ManyLibraries,
    LibraryUnderALinkOfItsSoname,
    UvcGadgetProgramNeedingTheBoardsLibc,
    DesktopEntryShownInTheSessionsDesktop
};

// A desktop entry that has what autostart needs but for its Exec line. Both pieces end in a
// newline, so a case can put a line between them or after them and change one thing alone. The
// case without Type has to spell out its own head, as this one contains the Type line.
const QByteArray kEntryHead = "[Desktop Entry]\nType=Application\nName=update_check\n";
const QByteArray kEntryExec = "Exec=/usr/local/Pellavo/update_check -r 1\n";

// Writes the number little-endian, lowest byte first, whatever the byte order of the machine
// running the test. For example, append(bytes, 183, 2) adds b7 00. The mask keeps one byte of the
// shifted value before it becomes a char.
void append(QByteArray &bytes, quint64 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes += char((value >> (8 * i)) & 0xff);
}

// An AArch64 shared object (or position-independent program) of what the preview reads of one: the header,
// the section table, and a dynamic section with its string table.
QByteArray boardElf(const QByteArray &soname, const QList<QByteArray> &needed)
{
    // A string table begins with a NUL, so that offset 0 is the empty name and the first real name
    // gets offset 1.
    QByteArray strings(1, '\0');
    QByteArray dynamic;
    // A dynamic entry is a tag and a value of 8 bytes each. The value here is the name's offset in
    // the string table, so it must be taken before the name is added. With libc.so.6 first and a
    // soname second, the offsets are 1 and 11.
    auto entry = [&](quint64 tag, const QByteArray &name) {
        append(dynamic, tag, 8);
        append(dynamic, quint64(strings.size()), 8);
        strings += name + '\0';
    };
    // Tag 1 is DT_NEEDED, one entry for each library.
    for (const QByteArray &library : needed)
        entry(1, library);
    // Tag 14 is DT_SONAME.
    if (!soname.isEmpty())
        entry(14, soname);
    append(dynamic, 0, 16);
    // The length is given because the text contains NULs, at the first of which a plain C string
    // would end. The names start at 1, 9 and 18, the numbers that the section() calls below pass
    // as their first argument.
    const QByteArray names("\0.dynstr\0.dynamic\0.shstrtab\0", 28);
    const quint64 stringsAt = 64;
    const quint64 dynamicAt = stringsAt + quint64(strings.size());
    const quint64 namesAt = dynamicAt + quint64(dynamic.size());
    // Rounds up to a multiple of 8, the alignment of a 64-bit section header: (172 + 7) / 8 * 8 is
    // 176, and a value that is already a multiple stays as it is.
    const quint64 tableAt = (namesAt + quint64(names.size()) + 7) / 8 * 8;
    // The literal is split after \x7f because a hex escape takes in every hex digit that follows,
    // and the E of ELF is one. The three bytes after the magic say 64-bit, little-endian, version
    // 1, and nine zeros fill the identification up to 16 bytes.
    QByteArray elf("\x7f"
                   "ELF\x02\x01\x01",
                   7);
    elf += QByteArray(9, '\0');
    // The rest of the ELF header, each pair a value and its width, in the order the format fixes.
    // It says shared object (3), AArch64 (183), no program headers, a section table at tableAt
    // with 4 entries of 64 bytes, and the section names in entry 3. The widths add up to 48, which
    // with the 16 bytes before makes the 64 that stringsAt relies on.
    for (const auto &[value, size] : {std::pair<quint64, int>{3, 2},
                                      {183, 2},
                                      {1, 4},
                                      {0, 8},
                                      {0, 8},
                                      {tableAt, 8},
                                      {0, 4},
                                      {64, 2},
                                      {56, 2},
                                      {0, 2},
                                      {64, 2},
                                      {4, 2},
                                      {3, 2}})
        append(elf, value, size);
    elf += strings + dynamic + names;
    // Zeros up to the offset the header has promised for the section table, 4 of them in the
    // example above. Without them the table would start too early and its entries be read from the
    // wrong place.
    elf += QByteArray(qsizetype(tableAt) - elf.size(), '\0');
    // Appends one section header of 64 bytes, so the order of the calls gives each section its
    // index. Flags, address, info and entry size stay 0, and the alignment is 1.
    auto section = [&elf](quint32 name, quint32 type, quint64 offset, quint64 size, quint32 link) {
        for (const auto &[value, width] : {std::pair<quint64, int>{name, 4},
                                           {type, 4},
                                           {0, 8},
                                           {0, 8},
                                           {offset, 8},
                                           {size, 8},
                                           {link, 4},
                                           {0, 4},
                                           {1, 8},
                                           {0, 8}})
            append(elf, value, width);
    };
    // Index 0 is the empty section the format demands. Next come .dynstr, .dynamic and .shstrtab
    // as 1, 2 and 3. The link of .dynamic is 1, which is how a reader finds the strings its
    // offsets point into, and the header names index 3 for the section names. Moving a call means
    // changing these numbers as well.
    section(0, 0, 0, 0, 0);
    section(1, 3, stringsAt, quint64(strings.size()), 0);
    section(9, 6, dynamicAt, quint64(dynamic.size()), 1);
    section(18, 3, namesAt, quint64(names.size()), 0);
    return elf;
}

// Opening a FIFO for reading blocks until something opens it for writing, and nothing here does,
// so a preview that opened it without looking would hang. mkfifo() fails where the path already
// exists, so a file to be replaced has to be removed first. The helpers that use QVERIFY return
// void, since the macro leaves by a plain return when it fails.
void makeFifo(const QString &path)
{
    QVERIFY2(::mkfifo(QFile::encodeName(path).constData(), 0644) == 0, qPrintable(path));
}

// Resizing sets the length without writing any data, so a file of gigabytes costs next to nothing
// on a file system with sparse files, while its reported size is the full one.
void makeSparse(const QString &path, qint64 size)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(size));
}

void setMode(const QString &path, mode_t mode)
{
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Takes the first .deb by name. Where there is none, value(0) gives an empty QFileInfo and the
// path is empty too.
QString kernelPackage(const QString &dir)
{
    return QDir(dir + "/Kernel").entryInfoList({"*.deb"}, QDir::Files).value(0).absoluteFilePath();
}

// The sample's kernel package again, less the folders named.
void rebuildKernelPackageWithout(const QString &dir, const QStringList &folders)
{
    // Works on a copy, so the folders are taken out of the temporary tree and the shared source
    // stays whole for other rows. The "/." in the cp argument copies what is in the folder, hidden
    // files included, instead of the folder itself.
    QTemporaryDir source;
    QVERIFY(source.isValid());
    QProcess copy;
    copy.start("cp", {"-a", SAMPLE_KERNEL_PACKAGE_SOURCE "/.", source.path()});
    QVERIFY(copy.waitForFinished() && copy.exitCode() == 0);
    for (const QString &folder : folders)
        QVERIFY(QDir(source.filePath(folder)).removeRecursively());
    // The path is looked up before the file is removed, because kernelPackage() finds it by
    // listing the folder. The new package takes the same name, so nothing but its content differs
    // from the sample.
    const QString package = kernelPackage(dir);
    QVERIFY(QFile::remove(package));
    QProcess build;
    // The build runs as an ordinary user, and --root-owner-group records root as the owner of the
    // packaged files all the same.
    build.start("dpkg-deb", {"--root-owner-group", "--build", source.path(), package});
    QVERIFY(build.waitForFinished(-1) && build.exitCode() == 0);
}

// Replaces every occurrence, not just the first. The text must be there: if the sample were
// reworded, the payload would otherwise stay unchanged and the row would fail, or pass, for a
// reason that has nothing to do with it.
void replaceIn(const QString &path, const QByteArray &from, const QByteArray &to)
{
    QByteArray content = readFile(path);
    QVERIFY2(content.contains(from), content.constData());
    writeFile(path, content.replace(from, to));
}

// The second folder is used by LibLinkedToAFolderOutsideWithAFifo alone. Callers that pass an
// empty one must not ask for that change, which copies a whole payload into it.
void make(Change change, const QString &dir, const QString &elsewhere)
{
    copySamplePayload(dir);
    const QString rcLocal = dir + "/AutoRun/rc.local";
    const QString sysctl = dir + "/AutoRun/sysctl.conf";
    const QString entry = dir + "/AutoRun/update_check.desktop";
    const QString uvcGadget = dir + "/Driver/uvc-gadget";
    const QString config = dir + "/OTA_UpdateConfig.json";
    switch (change) {
    case Change::RcLocalWithoutInterpreter:
        writeFile(rcLocal, "echo started >/dev/kmsg\nexit 0\n");
        break;
    case Change::RcLocalThatDashCannotParse:
        // The if has no fi and, in the next case, the for has no done. The first lines name
        // different shells, and the rows expect the message to name the matching check, dash -n or
        // bash -n.
        writeFile(rcLocal, "#!/bin/sh -e\nif [ -e /dev/video0 ]; then\n    echo camera\nexit 0\n");
        break;
    case Change::BashRcLocalThatBashCannotParse:
        writeFile(rcLocal, "#!/bin/bash\nfor device in /dev/video*; do\n    echo \"$device\"\nexit 0\n");
        break;
    case Change::UvcGadgetScriptWithCrlf:
        replaceIn(uvcGadget, "\n", "\r\n");
        break;
    case Change::RcLocalNotExecutable:
        setMode(rcLocal, 0644);
        break;
    case Change::RcLocalWithByteOrderMark:
        // The mark's three bytes push #! away from the start of the file, where the kernel looks
        // for it, so this ends in the same finding as a script that has no such line at all.
        writeFile(rcLocal, "\xef\xbb\xbf" + readFile(rcLocal));
        break;
    case Change::SysctlLineWithoutEquals:
        writeFile(sysctl, "# sample kernel settings\nvm.swappiness 10\n");
        break;
    case Change::SysctlSettingWithoutValue:
        writeFile(sysctl, "# sample kernel settings\nvm.swappiness =\n");
        break;
    case Change::SysctlEmpty:
        writeFile(sysctl, QByteArray());
        break;
    case Change::DesktopEntryHidden:
        writeFile(entry, kEntryHead + kEntryExec + "Hidden=true\n");
        break;
    case Change::DesktopEntryWithoutType:
        writeFile(entry, "[Desktop Entry]\nName=update_check\n" + kEntryExec);
        break;
    case Change::DesktopEntryOnlyInAnotherDesktop:
        writeFile(entry, kEntryHead + kEntryExec + "OnlyShowIn=GNOME;\n");
        break;
    case Change::DesktopEntryNotInTheSessionsDesktop:
        writeFile(entry, kEntryHead + kEntryExec + "NotShowIn=LXDE;KDE;\n");
        break;
    case Change::DesktopEntryTryExecByName:
        writeFile(entry, kEntryHead + "TryExec=update_check\n" + kEntryExec);
        break;
    case Change::DesktopEntryAutostartDisabled:
        writeFile(entry, kEntryHead + kEntryExec + "X-GNOME-Autostart-enabled=false\n");
        break;
    case Change::DesktopEntryToolByName:
        writeFile(entry, kEntryHead + "Exec=update_check -r 1\n");
        break;
    case Change::LibraryOfAnotherSoname:
        // The file keeps the name ending in .so.0 while its dynamic section says .so.2. libc.so.6
        // is needed so that the library looks ordinary and the soname stays its one mistake.
        writeFile(dir + "/Lib/librockchip_mpp.so.0", boardElf("librockchip_mpp.so.2", {"libc.so.6"}));
        break;
    case Change::LibraryNeedingAMissingOne:
        writeFile(dir + "/Lib/libextra.so.1", boardElf("libextra.so.1", {"libc.so.6", "librga.so.2"}));
        break;
    case Change::UvcGadgetNeedingAMissingLibrary:
        writeFile(uvcGadget, boardElf({}, {"libc.so.6", "libusbgx.so.2"}));
        break;
    case Change::ReleaseNotesInLib:
        writeFile(dir + "/Lib/RELEASE-NOTES.txt", "Video libraries 1.4: faster encoding.\n");
        break;
    case Change::StaticArchiveInLib:
        writeFile(dir + "/Lib/librockchip_mpp.a", "!<arch>\n");
        break;
    case Change::NeedUpdateWrittenTwice:
        replaceIn(config, "\"Kernel\": { \"NeedUpdate\": true,",
                  "\"Kernel\": { \"NeedUpdate\": true,\n               \"NeedUpdate\": false,");
        break;
    case Change::SectionWrittenTwice:
        replaceIn(config, "\n}", ",\n    \"Lib\": { \"NeedUpdate\": false }\n}");
        break;
    case Change::BeforeVersionWrittenTwiceInTheVariant:
        writeFile(dir + "/OTA_UpdateConfig_From107.json",
                  "{\n  \"Lib\": { \"NeedUpdate\": true, \"BeforeVersion\": \"1.1.5\",\n"
                  "           \"BeforeVersion\": \"1.0.0\" }\n}\n");
        break;
    case Change::KernelPackageWithoutImage:
        rebuildKernelPackageWithout(dir, {"boot"});
        break;
    case Change::KernelPackageWithoutImageOrModules:
        rebuildKernelPackageWithout(dir, {"boot", "lib"});
        break;
    case Change::FifoInLib:
        makeFifo(dir + "/Lib/libfifo.so.1");
        break;
    case Change::FifoAsConfiguration:
        QVERIFY(QFile::remove(config));
        makeFifo(config);
        break;
    case Change::LibLinkedToAFolderOutsideWithAFifo:
        // The folder has to go before a link can take its name. The link's target is an absolute
        // path, and the FIFO lies behind it, outside the payload. The row expects link-absolute
        // and nothing about the FIFO, so a preview that followed the link would show itself by
        // another finding or by hanging.
        QVERIFY(QDir(dir + "/Lib").removeRecursively());
        copySamplePayload(elsewhere);
        makeFifo(elsewhere + "/Lib/libfifo.so.1");
        QVERIFY(QFile::link(elsewhere + "/Lib", dir + "/Lib"));
        break;
    case Change::SparseModuleOf2GiB:
        // The LL makes the product 64-bit. As an int it would overflow, since 2147483648 is one
        // more than the largest int.
        makeSparse(dir + "/Driver/uvc_sample.ko", 2LL * 1024 * 1024 * 1024);
        break;
    case Change::SparseLibraryOf100MiB:
        makeSparse(dir + "/Lib/libhuge.so.1", 100LL * 1024 * 1024);
        break;
    case Change::ConfigurationWithByteOrderMark:
        writeFile(config, "\xef\xbb\xbf" + readFile(config));
        break;
    case Change::ConfigurationWithCrlf:
        replaceIn(config, "\n", "\r\n");
        break;
    case Change::BashRcLocal:
        writeFile(rcLocal, "#!/bin/bash\nset -euo pipefail\nfor device in /dev/video*; do\n"
                           "    [[ -e $device ]] && echo \"camera ${device##*/}\"\ndone\nexit 0\n");
        break;
    case Change::SysctlWithCrlf:
        replaceIn(sysctl, "\n", "\r\n");
        break;
    case Change::SysctlWithQuietAndCommentLines:
        // Four kinds of line that set nothing wrong: a comment that starts with a semicolon, a
        // setting whose leading minus tells sysctl to ignore a failure, a blank line and an
        // indented comment. The plain setting between them keeps the file from being one without
        // settings.
        writeFile(sysctl, "; older boards lack the next one\n-kernel.sched_autogroup_enabled = 0\n"
                          "vm.swappiness=10\n\n  # indented comment\n");
        break;
    case Change::ManyLibraries:
        // Each library carries its own file name as soname and needs libc alone, so the number of
        // files is the only thing unusual about the payload.
        for (int i = 0; i < 300; ++i)
            writeFile(dir + QStringLiteral("/Lib/libcamera_part%1.so.1").arg(i),
                      boardElf(QStringLiteral("libcamera_part%1.so.1").arg(i).toUtf8(), {"libc.so.6"}));
        break;
    case Change::LibraryUnderALinkOfItsSoname:
        // The file's name differs from its soname, which would be a mismatch if the link did not
        // provide that name. libuser.so.2 then needs libextra.so.1, a name that exists in Lib as
        // this link only, so links have to count when needed libraries are looked up. The link's
        // target is relative and stays inside the payload.
        writeFile(dir + "/Lib/libextra.so.1.0.4",
                  boardElf("libextra.so.1", {"libc.so.6", "librockchip_mpp.so"}));
        QVERIFY(QFile::link("libextra.so.1.0.4", dir + "/Lib/libextra.so.1"));
        writeFile(dir + "/Lib/libuser.so.2", boardElf("libuser.so.2", {"libextra.so.1", "libstdc++.so.6"}));
        break;
    case Change::UvcGadgetProgramNeedingTheBoardsLibc:
        writeFile(uvcGadget, boardElf({}, {"libc.so.6"}));
        break;
    case Change::DesktopEntryShownInTheSessionsDesktop:
        writeFile(entry, kEntryHead + kEntryExec + "OnlyShowIn=XFCE;LXDE;\n");
        break;
    }
}

// The findings of their own, as pipelines match them: "error lib-needed-missing Lib/libx.so.1 libz.so.1".
QStringList ownFindings(const QJsonObject &report)
{
    QStringList found;
    for (const QJsonValue &value : report.value("findings").toArray()) {
        const QJsonObject finding = value.toObject();
        if (!finding.contains("echoOf"))
            found << QStringList{finding.value("severity").toString(), finding.value("code").toString(),
                                 finding.value("file").toString(), finding.value("key").toString()}
                         .join(' ');
    }
    return found;
}

} // namespace

void tst_PreviewChecks::catchesWhatBreaksTheBoard_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("finding"); // severity, code, file and key; "PACKAGE" for the kernel package
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("says"); // a part of the message

    const QStringList lxde{"--session-desktop", "LXDE"};
    // Scripts, read as the board reads them: from 1.1.1 no step installs AutoRun's files, yet a board from
    // 1.0.7 does.
    QTest::newRow("rc.local without #!")
        << Change::RcLocalWithoutInterpreter << "error script-no-interpreter AutoRun/rc.local "
        << QStringList() << "Exec format error";
    QTest::newRow("rc.local that dash cannot parse")
        << Change::RcLocalThatDashCannotParse << "error script-syntax-error AutoRun/rc.local "
        << QStringList() << "dash -n";
    QTest::newRow("a bash rc.local that bash cannot parse")
        << Change::BashRcLocalThatBashCannotParse << "error script-syntax-error AutoRun/rc.local "
        << QStringList() << "bash -n";
    // The kernel would take the carriage return as part of the interpreter's name. The message
    // spells it as a backslash and an r, hence the doubled backslash in this literal.
    QTest::newRow("uvc-gadget, a script, with CRLF")
        << Change::UvcGadgetScriptWithCrlf << "error line-endings-crlf Driver/uvc-gadget " << QStringList()
        << "/bin/sh\\r";
    QTest::newRow("rc.local without its execute bit")
        << Change::RcLocalNotExecutable << "error not-executable AutoRun/rc.local " << QStringList()
        << "chmod";
    QTest::newRow("rc.local with a byte-order mark")
        << Change::RcLocalWithByteOrderMark << "error script-no-interpreter AutoRun/rc.local "
        << QStringList() << "byte-order mark";
    // The key is the line itself where no setting can be read from it, and the setting's name in
    // the next row, where just the value is lacking.
    QTest::newRow("a sysctl line without =")
        << Change::SysctlLineWithoutEquals << "error sysctl-line-invalid AutoRun/sysctl.conf vm.swappiness 10"
        << QStringList() << "invalid syntax";
    QTest::newRow("a sysctl setting without a value")
        << Change::SysctlSettingWithoutValue << "error sysctl-line-invalid AutoRun/sysctl.conf vm.swappiness"
        << QStringList() << "sets nothing";
    QTest::newRow("an empty sysctl.conf") << Change::SysctlEmpty << "error sysctl-empty AutoRun/sysctl.conf "
                                          << QStringList() << "takes the board's kernel settings away";
    // The desktop entry, as the session's autostart reads it.
    QTest::newRow("a hidden desktop entry")
        << Change::DesktopEntryHidden << "error desktop-entry-skipped AutoRun/update_check.desktop Hidden"
        << QStringList() << "Hidden=true";
    QTest::newRow("a desktop entry without Type")
        << Change::DesktopEntryWithoutType << "error desktop-entry-skipped AutoRun/update_check.desktop Type"
        << QStringList() << "Type=Application";
    // The desktop is handed to the preview as an option, because OnlyShowIn and NotShowIn can be
    // judged only against a known one. The rows that do not depend on it pass no arguments.
    QTest::newRow("shown only in another desktop")
        << Change::DesktopEntryOnlyInAnotherDesktop
        << "error desktop-entry-skipped AutoRun/update_check.desktop OnlyShowIn" << lxde << "LXDE";
    QTest::newRow("not shown in the session's desktop")
        << Change::DesktopEntryNotInTheSessionsDesktop
        << "error desktop-entry-skipped AutoRun/update_check.desktop NotShowIn" << lxde
        << "NotShowIn=LXDE;KDE;";
    // The entry's Exec still has its full path, so the finding concerns TryExec alone. The row for
    // the tool started by its name does the reverse and has no TryExec.
    QTest::newRow("TryExec by a name the session's PATH lacks")
        << Change::DesktopEntryTryExecByName
        << "error desktop-entry-skipped AutoRun/update_check.desktop TryExec" << QStringList() << "PATH";
    QTest::newRow("autostart turned off")
        << Change::DesktopEntryAutostartDisabled
        << "error desktop-entry-skipped AutoRun/update_check.desktop X-GNOME-Autostart-enabled"
        << QStringList() << "turns its autostart off";
    QTest::newRow("the tool started by its name alone")
        << Change::DesktopEntryToolByName
        << "error desktop-entry-program-not-found AutoRun/update_check.desktop Exec" << QStringList()
        << "/usr/local/Pellavo/update_check";
    // Libraries, by their dynamic sections.
    QTest::newRow("a library of another SONAME")
        << Change::LibraryOfAnotherSoname << "error lib-soname-mismatch Lib/librockchip_mpp.so.0 "
        << QStringList() << "librockchip_mpp.so.2";
    QTest::newRow("a library needing one nothing has")
        << Change::LibraryNeedingAMissingOne << "error lib-needed-missing Lib/libextra.so.1 librga.so.2"
        << QStringList() << "neither Lib/ nor the board";
    QTest::newRow("uvc-gadget needing a library nothing has")
        << Change::UvcGadgetNeedingAMissingLibrary
        << "error lib-needed-missing Driver/uvc-gadget libusbgx.so.2" << QStringList() << "libusbgx.so.2";
    QTest::newRow("release notes in Lib")
        << Change::ReleaseNotesInLib << "warning lib-not-a-library Lib/RELEASE-NOTES.txt " << QStringList()
        << "/usr/lib/aarch64-linux-gnu";
    QTest::newRow("a static archive in Lib")
        << Change::StaticArchiveInLib << "warning lib-not-a-library Lib/librockchip_mpp.a " << QStringList()
        << "an ar archive";
    // The configurations, by their text: the tool's reader keeps the last of a key written twice.
    QTest::newRow("NeedUpdate written twice")
        << Change::NeedUpdateWrittenTwice
        << "error config-duplicate-key OTA_UpdateConfig.json /Kernel/NeedUpdate" << QStringList()
        << "lines 3 and 4";
    QTest::newRow("a section written twice")
        << Change::SectionWrittenTwice << "error config-duplicate-section OTA_UpdateConfig.json /Lib"
        << QStringList() << "lines 6 and 7";
    // The run previews an update from 1.1.1, yet the finding is in the variant file, so the
    // variants are read too when the previewed version is another. The quoted 1.0.0 is the later
    // of the two values, the one that takes effect.
    QTest::newRow("BeforeVersion written twice in the legacy variant")
        << Change::BeforeVersionWrittenTwiceInTheVariant
        << "error config-duplicate-key OTA_UpdateConfig_From107.json /Lib/BeforeVersion" << QStringList()
        << "(\"1.0.0\")";
    // The kernel package, by what it installs.
    QTest::newRow("a kernel package without a kernel image")
        << Change::KernelPackageWithoutImage << "error kernel-package-no-image PACKAGE " << QStringList()
        << "old kernel";
    // With both folders gone there is still one finding, the same as in the row before. The
    // missing modules appear in its message and not as a second finding.
    QTest::newRow("a kernel package without image or modules")
        << Change::KernelPackageWithoutImageOrModules << "error kernel-package-no-image PACKAGE "
        << QStringList() << "no /lib/modules/RELEASE/";
    // Hostile or odd files, which must neither stop the preview nor make it read outside the payload.
    QTest::newRow("a FIFO in Lib") << Change::FifoInLib << "error not-a-regular-file Lib/libfifo.so.1 "
                                   << QStringList() << "FIFO";
    QTest::newRow("a FIFO as the configuration")
        << Change::FifoAsConfiguration << "error not-a-regular-file OTA_UpdateConfig.json " << QStringList()
        << "no section runs";
    QTest::newRow("Lib a link to a folder outside holding a FIFO")
        << Change::LibLinkedToAFolderOutsideWithAFifo << "error link-absolute Lib " << QStringList()
        << "absolute path";
    QTest::newRow("a sparse module of 2 GiB")
        << Change::SparseModuleOf2GiB << "error file-too-large Driver/uvc_sample.ko " << QStringList()
        << "2048 MiB";
    QTest::newRow("a sparse library of 100 MiB")
        << Change::SparseLibraryOf100MiB << "error file-too-large Lib/libhuge.so.1 " << QStringList()
        << "100 MiB";
}

// One mistake, one finding of its own, with its code, file and key; the run it makes fails (warnings only
// with --fail-on warning).
void tst_PreviewChecks::catchesWhatBreaksTheBoard()
{
    QFETCH(Change, change);
    QFETCH(QString, finding);
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);
    QTemporaryDir payload;
    QTemporaryDir elsewhere;
    QVERIFY2(payload.isValid() && elsewhere.isValid(), qPrintable(payload.errorString()));
    make(change, payload.path(), elsewhere.path());
    // The package's file name is not known when the rows are written, so they hold a placeholder.
    // It is filled in after make(), once the package exists, relative to the payload as the report
    // gives it.
    finding.replace("PACKAGE", QDir(payload.path()).relativeFilePath(kernelPackage(payload.path())));

    // The name must be qualified although the namespace is opened above: from here on, run means
    // the variable being declared, in its own initializer too.
    const Outcome run =
        PreviewRun::run(QStringList{"--app", payload.path(), "--from", "1.1.1", "--json"} + arguments);
    const QJsonObject report = parseReport(run);

    const QStringList found = ownFindings(report);
    QVERIFY2(found == QStringList{finding}, qPrintable("found: " + found.join("; ")));
    const QJsonArray findings = report.value("findings").toArray();
    // Looks up the whole finding again, as the compared text lacks the message. The check above
    // has proved that exactly one finding has no echoOf, so the iterator can be followed without
    // comparing it with end().
    const auto own = std::find_if(findings.begin(), findings.end(), [](const QJsonValue &value) {
        return !value.toObject().contains("echoOf");
    });
    QVERIFY2(own->toObject().value("message").toString().contains(says),
             qPrintable(own->toObject().value("message").toString()));
    // No --fail-on is passed here, so a warning is reported and the run still ends with 0.
    QCOMPARE(run.exitCode, finding.startsWith("error") ? 1 : 0);
}

void tst_PreviewChecks::leavesHarmlessChangesAlone_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("a byte-order mark in the configuration")
        << Change::ConfigurationWithByteOrderMark << QStringList();
    QTest::newRow("CRLF in the configuration, which is no script")
        << Change::ConfigurationWithCrlf << QStringList();
    QTest::newRow("a bash rc.local") << Change::BashRcLocal << QStringList();
    QTest::newRow("CRLF in sysctl.conf, whose values sysctl reads up to the CR")
        << Change::SysctlWithCrlf << QStringList();
    QTest::newRow("sysctl lines quiet on failure, and comments")
        << Change::SysctlWithQuietAndCommentLines << QStringList();
    QTest::newRow("300 more libraries") << Change::ManyLibraries << QStringList();
    QTest::newRow("a library under a link of its SONAME, and one needing it")
        << Change::LibraryUnderALinkOfItsSoname << QStringList();
    QTest::newRow("uvc-gadget a program needing the board's libc")
        << Change::UvcGadgetProgramNeedingTheBoardsLibc << QStringList();
    QTest::newRow("a desktop entry shown in the session's desktop")
        << Change::DesktopEntryShownInTheSessionsDesktop << QStringList{"--session-desktop", "LXDE"};
}

void tst_PreviewChecks::leavesHarmlessChangesAlone()
{
    QFETCH(Change, change);
    QFETCH(QStringList, arguments);
    QTemporaryDir payload;
    QVERIFY2(payload.isValid(), qPrintable(payload.errorString()));
    make(change, payload.path(), QString());

    const Outcome run = PreviewRun::run(
        QStringList{"--app", payload.path(), "--from", "1.1.1", "--json", "--fail-on", "warning"} +
        arguments);
    const QJsonObject report = parseReport(run);

    QVERIFY2(ownFindings(report).isEmpty(), qPrintable(ownFindings(report).join("; ")));
    QCOMPARE(report.value("verdict").toObject().value("outcome").toString(), QStringLiteral("handsOver"));
    QCOMPARE(run.exitCode, 0);
}

namespace {

// A payload of three findings: an error with a line, an error of a library, a warning.
void makeThreeFindings(const QString &dir)
{
    make(Change::SysctlLineWithoutEquals, dir, QString());
    writeFile(dir + "/Lib/librockchip_mpp.so.0", boardElf("librockchip_mpp.so.2", {"libc.so.6"}));
    writeFile(dir + "/Lib/RELEASE-NOTES.txt", "Video libraries 1.4: faster encoding.\n");
}

// Text that does not parse, or that holds no object, gives an empty object, so callers have to
// check a value they expect in it.
QJsonObject readJson(const QString &path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

} // namespace

// The SARIF log as a code-scanning service takes it: valid by the SARIF SDK's validator (installed by
// scripts/setup.sh), every result with its rule, file, line and column.
void tst_PreviewChecks::writesSarifThatItsValidatorAccepts()
{
    // Checked first so that a machine without the validator gets told what to install, instead of
    // a failed start later on.
    QVERIFY2(QFileInfo(SARIF_MULTITOOL).isExecutable(),
             "no SARIF validator at " SARIF_MULTITOOL ": run scripts/setup.sh");
    QTemporaryDir payload;
    QTemporaryDir out;
    QVERIFY2(payload.isValid() && out.isValid(), qPrintable(payload.errorString()));
    makeThreeFindings(payload.path());
    makeFifo(payload.filePath("Lib/libfifo.so.1")); // a section that fails, with its echoes

    const Outcome run =
        PreviewRun::run({"--app", payload.path(), "--from", "1.1.1", "--format", "sarif", "--verbose"});
    writeFile(out.filePath("preview.sarif"), run.output);
    QProcess validate;
    // Errors and ordinary output go into one stream, so the text shown on a failure is complete
    // and in order.
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(SARIF_MULTITOOL, {"validate", out.filePath("preview.sarif"), "--output",
                                     out.filePath("validation.sarif"), "--log", "ForceOverwrite"});
    QVERIFY(validate.waitForFinished(-1));
    const QByteArray said = validate.readAll();

    QCOMPARE(run.exitCode, 1);
    QVERIFY2(validate.exitCode() == 0, said.constData());
    const QJsonObject validation = readJson(out.filePath("validation.sarif"));
    QVERIFY2(validation.value("runs").isArray(), said.constData());
    // The validator's own findings form a SARIF log too. Only those of level error fail the test:
    // its warnings and notes are advice on style, and a result without a level counts as a warning
    // by the standard.
    for (const QJsonValue &result :
         validation.value("runs").toArray().first().toObject().value("results").toArray())
        QVERIFY2(result.toObject().value("level").toString() != QLatin1String("error"), said.constData());

    const QJsonObject log = QJsonDocument::fromJson(run.output).object();
    QCOMPARE(log.value("version").toString(), QStringLiteral("2.1.0"));
    const QJsonObject sarifRun = log.value("runs").toArray().first().toObject();
    const QJsonArray rules =
        sarifRun.value("tool").toObject().value("driver").toObject().value("rules").toArray();
    const QJsonArray results = sarifRun.value("results").toArray();
    QSet<QString> levels;
    bool sysctlFound = false;
    for (const QJsonValue &value : results) {
        const QJsonObject result = value.toObject();
        // ruleIndex and ruleId must point to the same rule. An index that is missing becomes 0 and
        // one out of range gives an empty object, so either is caught by comparing the ids, unless
        // rule 0 happens to be the right one.
        const QJsonObject rule = rules.at(result.value("ruleIndex").toInt()).toObject();
        QCOMPARE(rule.value("id"), result.value("ruleId"));
        QVERIFY(!rule.value("shortDescription").toObject().value("text").toString().isEmpty());
        levels << result.value("level").toString();
        const QJsonObject physical =
            result.value("locations").toArray().first().toObject().value("physicalLocation").toObject();
        QCOMPARE(physical.value("artifactLocation").toObject().value("uriBaseId").toString(),
                 QStringLiteral("PAYLOAD"));
        if (result.value("ruleId") == QLatin1String("sysctl-line-invalid")) {
            sysctlFound = true;
            QCOMPARE(physical.value("artifactLocation").toObject().value("uri").toString(),
                     QStringLiteral("AutoRun/sysctl.conf"));
            QCOMPARE(physical.value("region").toObject().value("startLine").toInt(), 2);
            QCOMPARE(physical.value("region").toObject().value("startColumn").toInt(), 1);
        }
    }
    // The file, line and column are compared inside the loop, for one kind of result. Without this
    // check the test would pass even if that result were absent.
    QVERIFY(sysctlFound);
    // An exact match: each of the three levels has to occur, and no result may have another or
    // none.
    QCOMPARE(levels, (QSet<QString>{"error", "warning", "note"}));
}

// The JUnit report as Debian's junitparser reads it: a test case for each check and file, failed at the
// level the run fails on.
void tst_PreviewChecks::writesJunitThatItsParserReads()
{
    QTemporaryDir payload;
    QTemporaryDir out;
    QVERIFY2(payload.isValid() && out.isValid(), qPrintable(payload.errorString()));
    makeThreeFindings(payload.path());
    // The lines of the script start at the margin because Python would reject indentation at the
    // top level. It prints one JSON object for each test case. Errors and skips are left out by
    // the tag, so that the failures can be counted on their own.
    const QString script = QStringLiteral(R"(
import json, sys
from junitparser import JUnitXml
cases = []
for suite in JUnitXml.fromfile(sys.argv[1]):
    for case in suite:
        cases.append({"check": case.classname, "name": case.name,
                      "failures": [result.message for result in case.result if result._tag == "failure"]})
print(json.dumps(cases))
)");

    for (const QString &failOn : {QStringLiteral("error"), QStringLiteral("warning")}) {
        const Outcome run = PreviewRun::run(
            {"--app", payload.path(), "--from", "1.1.1", "--format", "junit", "--fail-on", failOn});
        writeFile(out.filePath("preview.xml"), run.output);
        QProcess parse;
        // Python drops -c and the script from the arguments it passes on, so the report's path
        // arrives as sys.argv[1].
        parse.start(JUNIT_PYTHON, {"-c", script, out.filePath("preview.xml")});
        QVERIFY(parse.waitForFinished(-1));
        QVERIFY2(parse.exitCode() == 0, parse.readAllStandardError().constData());
        QHash<QString, int> failuresOf;
        QSet<QString> checks;
        for (const QJsonValue &value : QJsonDocument::fromJson(parse.readAllStandardOutput()).array()) {
            const QJsonObject testCase = value.toObject();
            failuresOf.insert(testCase.value("check").toString() + ' ' + testCase.value("name").toString(),
                              int(testCase.value("failures").toArray().size()));
            checks << testCase.value("check").toString();
        }

        QCOMPARE(run.exitCode, 1);
        // The default of -1 tells a test case that is missing from one that is there and has
        // passed, which has 0 failures.
        QCOMPARE(failuresOf.value("sysctl-line-invalid AutoRun/sysctl.conf", -1), 1);
        QCOMPARE(failuresOf.value("lib-soname-mismatch Lib/librockchip_mpp.so.0", -1), 1);
        // The release notes are a warning. With --fail-on error their case is present and passes,
        // with --fail-on warning it fails. The exit code is 1 both times because of the two
        // errors.
        QCOMPARE(failuresOf.value("lib-not-a-library Lib/RELEASE-NOTES.txt", -1),
                 failOn == "warning" ? 1 : 0);
        // Checks that found nothing have their cases as well, so a pipeline sees that they ran.
        QCOMPARE(failuresOf.value("kernel-package-missing (payload)", -1), 0);
        QVERIFY(checks.contains("script-syntax-error") && checks.contains("desktop-entry-skipped"));
    }
}

// Accepted findings fail nothing, matched by code, file and key whatever line they moved to; a new one
// fails the run alone, and an accepted one no longer made is told.
void tst_PreviewChecks::failsOnNewFindingsOnlyWithABaseline()
{
    QTemporaryDir payload;
    QTemporaryDir out;
    QVERIFY2(payload.isValid() && out.isValid(), qPrintable(payload.errorString()));
    makeThreeFindings(payload.path());
    // The baseline lies in the second folder, outside the payload, so writing it adds no file for
    // the following runs to judge.
    const QString baseline = out.filePath("preview-baseline.json");
    const QStringList preview{"--app", payload.path(), "--from", "1.1.1", "--json", "--fail-on", "warning"};

    // The order counts: the first run writes the baseline, the second reads it against the same
    // payload, and the third reads it after the payload has changed. The results are compared
    // afterwards.
    const Outcome written = PreviewRun::run(preview + QStringList{"--write-baseline", baseline});
    const Outcome accepted = PreviewRun::run(preview + QStringList{"--baseline", baseline});
    writeFile(payload.filePath("AutoRun/sysctl.conf"),
              "# moved down a line\n" + readFile(payload.filePath("AutoRun/sysctl.conf")));
    writeFile(payload.filePath("AutoRun/rc.local"), "echo started\n");
    QVERIFY(QFile::remove(payload.filePath("Lib/RELEASE-NOTES.txt")));
    const Outcome changed = PreviewRun::run(preview + QStringList{"--baseline", baseline});

    // Writing a baseline ends with 0 although the three findings would fail a plain run with
    // --fail-on warning.
    QCOMPARE(written.exitCode, 0);
    QCOMPARE(readJson(baseline).value("accepted").toArray().size(), 3);
    QCOMPARE(accepted.exitCode, 0);
    const QJsonObject acceptedReport = parseReport(accepted);
    QCOMPARE(acceptedReport.value("accepted").toInt(), 3);
    QCOMPARE(acceptedReport.value("errors").toInt() + acceptedReport.value("warnings").toInt(), 0);

    QCOMPARE(changed.exitCode, 1);
    const QJsonObject changedReport = parseReport(changed);
    QCOMPARE(changedReport.value("errors").toInt(), 1);
    QCOMPARE(changedReport.value("accepted").toInt(), 2);
    QStringList counted;
    QStringList unmatched;
    for (const QJsonValue &value : changedReport.value("findings").toArray()) {
        const QJsonObject finding = value.toObject();
        // The entry for the removed file is told as a finding of its own. It is sorted out first,
        // or it would land among the new ones, as it carries no accepted mark that this loop
        // relies on.
        if (finding.value("code") == QLatin1String("baseline-entry-unmatched"))
            unmatched << finding.value("file").toString();
        else if (!finding.contains("accepted") && !finding.contains("echoOf"))
            counted << finding.value("code").toString() + ' ' + finding.value("file").toString();
    }
    QCOMPARE(counted, QStringList{"script-no-interpreter AutoRun/rc.local"});
    QCOMPARE(unmatched, QStringList{"Lib/RELEASE-NOTES.txt"});
}

// The class with Q_OBJECT is defined in a .cpp file, so the code moc generates for it is included
// at the end, after the definition it needs.
TIMED_TEST_MAIN(tst_PreviewChecks)
#include "tst_previewchecks.moc"
