/*
 * Inspects a payload folder file by file and reports what would go wrong on the board as findings.
 * checkPayload() makes one PayloadCheck, whose run() calls the checks in a fixed order, and they
 * gather what they find in m_findings. The library, driver and autorun checks first ask whether a
 * due section or the legacy preparation copies their files. Two results pass between checks:
 * checkKernel() leaves the chosen package for the comparison with the driver modules, and
 * checkLineEndings() leaves its files for the validation of the desktop entry. checkNames() walks
 * the payload's tree whatever is due.
 */
#include "payloadchecks.h"

#include "commandline.h"
#include "elffile.h"
#include "kernelpackage.h"
#include "legacypreparationjob.h"
#include "payloadfolders.h"
#include "steps.h"
#include "updateconfig.h"
#include "updaterun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// The package inspection echoes dpkg-deb's output to standard error, as the tool does for every command
// it runs; the preview reports what it found instead, so that output is put aside while it inspects.
class StandardErrorPutAside
{
public:
    // Keeps a second descriptor for the old standard error, so that the destructor can put it
    // back. The change holds for the whole process, other threads included, so an object of this
    // class should live only briefly.
    StandardErrorPutAside() : m_saved(::dup(STDERR_FILENO))
    {
        // The close-on-exec flag stays with this descriptor. dup2() does not hand it on, so
        // commands started meanwhile still have an open standard error, and what they write there
        // is dropped.
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    ~StandardErrorPutAside()
    {
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    // A copy would restore and close the same saved descriptor a second time, when the number may
    // already belong to another file.
    StandardErrorPutAside(const StandardErrorPutAside &) = delete;
    StandardErrorPutAside &operator=(const StandardErrorPutAside &) = delete;

private:
    const int m_saved;
};

class PayloadCheck
{
public:
    // Keeps a reference to the plan, which has to outlive the check.
    PayloadCheck(const QString &payloadDir, const UpdatePlan &plan) : m_dir(payloadDir), m_plan(plan)
    {
        // With the payload as the application folder, the tool's own UpdatePaths and Steps name
        // the files to look for, so the folder names are not repeated here.
        m_paths.applicationDir = payloadDir;
    }

    Findings run()
    {
        // Has to come before checkDrivers(), which compares the modules with the package found
        // here. The other way round m_kernelPackage would still be empty and the comparison would
        // be skipped without a word.
        checkKernel();
        checkLibraries();
        checkDrivers();
        checkAutoRunFiles();
        checkLegacyVariant();
        checkNames();
        return m_findings;
    }

private:
    QString path(const QString &relative) const { return m_dir + QLatin1Char('/') + relative; }
    static bool isDir(const QString &path) { return QFileInfo(path).isDir(); }
    static bool isFile(const QString &path) { return QFileInfo(path).isFile(); }
    bool due(SectionId section) const { return m_plan.dueSections.contains(sectionName(section)); }
    // What the legacy preparation copies, when it runs at all.
    LegacyPreparationJob::Copies legacyCopies() const
    {
        // Without the preparation all four copies are false, so a caller can join the answer to
        // due() with a plain "or".
        return m_plan.legacyPreparation ? LegacyPreparationJob::copiesOf(m_paths)
                                        : LegacyPreparationJob::Copies{false, false, false, false};
    }
    // A folder as the findings name it: "Lib/"
    QString folder(const QString &path) const { return relative(path) + QLatin1Char('/'); }

    // Folder names are case-sensitive on the board: "lib/" beside a missing "Lib/" is a likely slip.
    QString caseHint(const QString &missingDir) const
    {
        // The name is escaped and matched from end to end, so for a missing "Lib" an entry "lib"
        // is a hit and "Libs" is not. The hint starts with a space and is empty without a hit, so
        // it can be put straight behind a message.
        const QString name = QFileInfo(missingDir).fileName();
        const QStringList near =
            QDir(QFileInfo(missingDir).absolutePath())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                .filter(QRegularExpression(QStringLiteral("^%1$").arg(QRegularExpression::escape(name)),
                                           QRegularExpression::CaseInsensitiveOption));
        return near.isEmpty()
                   ? QString()
                   : QStringLiteral(" (folder names are case-sensitive; found %1/)").arg(near.first());
    }

    void checkKernel()
    {
        const QString kernelDir = m_paths.kernelDir();
        // Without the folder there is nothing more to look at; that is an error only when Kernel
        // is due.
        if (!isDir(kernelDir)) {
            if (due(SectionId::Kernel))
                m_findings << error(QStringLiteral("kernel-package-missing"), folder(kernelDir),
                                    QStringLiteral("Kernel is due but there is no Kernel folder%1")
                                        .arg(caseHint(kernelDir)))
                                  .explaining(sectionName(SectionId::Kernel));
            return;
        }
        const KernelPackage::Choice choice = inspectKernelPackages();
        m_kernelPackage = choice.path;
        // Decides how much a rejected package matters. Beside an accepted one it is only a
        // warning; when none is accepted and Kernel is due, each rejected package is an error, as
        // the update then has nothing to install.
        const bool noneUsable = choice.path.isEmpty();
        const QString kernel = sectionName(SectionId::Kernel);
        QStringList accepted;
        QStringList inspected;
        for (const KernelPackage::Inspection &inspection : choice.inspected) {
            inspected << inspection.path;
            if (inspection.accepted)
                accepted << inspection.path;
            else if (noneUsable && due(SectionId::Kernel))
                m_findings << error(QStringLiteral("kernel-package-unusable"), relative(inspection.path),
                                    QStringLiteral("the board cannot use this kernel package: %1; Kernel "
                                                   "fails at every start and the old kernel stays")
                                        .arg(inspection.reason + whatItIs(inspection.path)))
                                  .explaining(kernel);
            else
                m_findings << warning(QStringLiteral("kernel-not-a-package"), relative(inspection.path),
                                      QStringLiteral("not taken as the kernel package: %1")
                                          .arg(inspection.reason + whatItIs(inspection.path)));
        }
        // Hidden and System bring in dot files and dangling links, which a plain listing leaves
        // out.
        const QFileInfoList entries = QDir(kernelDir).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                                    QDir::System | QDir::NoDotAndDotDot);
        QStringList others;
        for (const QFileInfo &entry : entries) {
            // Compared as text, so both sides have to be absolute; checkPayload() makes the
            // payload's path absolute for that.
            if (!inspected.contains(entry.absoluteFilePath()))
                others << relative(entry.absoluteFilePath());
        }
        // A package under another name is the likely cause: the other files are named with the error.
        const bool missing = due(SectionId::Kernel) && noneUsable && choice.inspected.isEmpty();
        // Only when there was no candidate at all. If there were some and all were rejected, the
        // loop above has already given an error for each, and "missing" would be untrue.
        if (missing)
            m_findings << error(QStringLiteral("kernel-package-missing"), folder(kernelDir),
                                QStringLiteral(
                                    "Kernel is due but no package %1 for arm64 or all is there%2: the "
                                    "kernel update fails at every start")
                                    .arg(KernelPackage::kName,
                                         others.isEmpty()
                                             ? QString()
                                             : QStringLiteral(" (found: %1; the board takes only a "
                                                              "*.deb file named after it)")
                                                   .arg(others.join(QStringLiteral(", ")))))
                              .explaining(kernel);
        for (const QString &other : std::as_const(others)) {
            const Finding stray =
                warning(QStringLiteral("kernel-not-a-package"), other,
                        QStringLiteral("not a *.deb file named after %1").arg(KernelPackage::kName));
            // The error above already lists these files, so their warnings are tied to it by its
            // code. Without that error they stand alone.
            m_findings << (missing ? stray.echoing(QStringLiteral("kernel-package-missing")) : stray);
        }
        // Counts accepted packages only. The path and the version go in through one arg() call, so
        // that a "%3" within a file name is not taken for a place to fill.
        if (accepted.size() > 1)
            m_findings << warning(QStringLiteral("kernel-several-packages"), folder(kernelDir),
                                  QStringLiteral("%1 packages; the board installs %2 (version %3)")
                                      .arg(accepted.size())
                                      .arg(relative(choice.path), choice.version));
    }

    // A package is an ar archive; anything else is named, as a download that saved an error page is.
    static QString whatItIs(const QString &package)
    {
        // Empty for an archive and otherwise starting with a semicolon, so the answer can be added
        // to the inspection's reason as it is.
        const QByteArray head = headOf(package);
        return head.startsWith("!<arch>\n")
                   ? QString()
                   : QStringLiteral("; it is %1, not a package").arg(describeContent(head));
    }

    KernelPackage::Choice inspectKernelPackages() const
    {
        // Lives until choose() has returned, so the output of the whole inspection is covered;
        // findings are made only after standard error is back.
        const StandardErrorPutAside quiet;
        return KernelPackage::choose(KernelPackage::lookUp(m_paths.kernelDir()));
    }

    void checkLibraries()
    {
        const QString libDir = m_paths.libDir();
        // The legacy preparation may copy the libraries although Lib itself is not due, so an
        // existing folder is checked in both cases.
        const bool copied = due(SectionId::Lib) || legacyCopies().libraries;
        if (!isDir(libDir)) {
            if (due(SectionId::Lib))
                m_findings << error(QStringLiteral("folder-missing"), folder(libDir),
                                    QStringLiteral("Lib is due but there is no Lib folder: it stays due%1")
                                        .arg(caseHint(libDir)))
                                  .explaining(sectionName(SectionId::Lib));
            return;
        }
        if (!copied)
            return;
        for (const QString &library : Steps::linkedLibraries()) {
            // isFile() follows links, so a dangling link is no file to it; hence the second
            // question, which keeps such a link from being called missing here.
            const QString file = libDir + QLatin1Char('/') + library;
            // A link in its place is named by the link checks.
            if (!isFile(file) && !QFileInfo(file).isSymLink())
                m_findings << error(QStringLiteral("lib-link-target-missing"), relative(file),
                                    QStringLiteral("missing: the links to it in %1 would dangle")
                                        .arg(Steps::kSystemLibraryDir));
        }
        for (const QFileInfo &library : regularFiles(libDir)) {
            checkReadableOnTheBoard(library);
            // Only a name with ".so" has to be an ELF file. A text file under another name passes,
            // but any ELF file in the folder has to fit the board.
            checkBuiltForTheBoard(library, isNamedLike(library, QStringLiteral(".so")));
        }
    }

    static QFileInfoList regularFiles(const QString &dir)
    {
        QFileInfoList files;
        for (const QFileInfo &entry :
             QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
            // QDir::Files lets links to files through as well. They are left to checkLink(), since
            // the checks made on this list would look at the target instead of the link.
            if (!entry.isSymLink())
                files << entry;
        }
        return files;
    }

    // "libx.so", "libx.so.0" for ".so"; "x.ko" for ".ko"
    static bool isNamedLike(const QFileInfo &file, const QString &suffix)
    {
        // The dot behind the suffix keeps longer endings out: "libx.so.0" holds ".so." and counts,
        // "libx.sox" does not.
        const QString name = file.fileName();
        return name.endsWith(suffix) || name.contains(suffix + QLatin1Char('.'));
    }

    static mode_t modeOf(const QFileInfo &file)
    {
        // Follows links and returns the type and permission bits together. On failure it returns
        // 0, which the callers see as a file with no permissions, so they report it instead of
        // passing over it.
        struct stat status = {};
        return ::stat(QFile::encodeName(file.absoluteFilePath()).constData(), &status) == 0 ? status.st_mode
                                                                                            : 0;
    }

    // sudo cp gives a new file the mode of its source less root's umask, owned by root: a library that
    // others cannot read stays unreadable to the camera application, which does not run as root.
    void checkReadableOnTheBoard(const QFileInfo &library)
    {
        const mode_t mode = modeOf(library);
        // Only the read bit for others counts here. The mask 07777 drops the file type, and the
        // number is printed as four octal digits: a regular file of mode 0100640 shows as "0640".
        if ((mode & S_IROTH) == 0)
            m_findings << error(QStringLiteral("lib-not-readable"), relative(library.absoluteFilePath()),
                                QStringLiteral("mode %1: copied by root, only root can read it on the board, "
                                               "and the camera application cannot load it (give it 0644)")
                                    .arg(mode & 07777, 4, 8, QLatin1Char('0')));
    }

    // Returns what the header says, for the module's further checks; nothing for a file that is no ELF.
    std::optional<ElfFile> checkBuiltForTheBoard(const QFileInfo &file, bool mustBeElf)
    {
        // mustBeElf decides whether a file without an ELF header is an error or simply none of
        // this check's business.
        const QString name = relative(file.absoluteFilePath());
        const std::optional<ElfFile> elf = ElfFile::readFile(file.absoluteFilePath());
        if (!elf) {
            if (mustBeElf)
                m_findings << error(QStringLiteral("not-elf"), name,
                                    QStringLiteral("not an ELF file but %1: the board cannot load it")
                                        .arg(describeContent(headOf(file.absoluteFilePath()))));
            return std::nullopt;
        }
        // The header is returned even when the machine is wrong, so a caller that goes on to
        // further checks has to ask fitsTheBoard() again, as checkModule() does.
        if (!elf->fitsTheBoard())
            m_findings << error(QStringLiteral("elf-wrong-machine"), name,
                                QStringLiteral("built for %1, but the board is 64-bit little-endian AArch64: "
                                               "it fails to load there")
                                    .arg(elf->machineText()));
        return elf;
    }

    static QByteArray headOf(const QString &path)
    {
        // At most 512 bytes, since only the beginning is needed to tell what a file is. A file
        // that cannot be opened gives the same empty array as an empty one.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.read(512) : QByteArray();
    }

    void checkDrivers()
    {
        const QString driverDir = m_paths.driverDir();
        const bool driverDue = due(SectionId::Driver);
        // The folder's absence is an error only when Driver is due; the checks below also run when
        // just the legacy preparation copies the drivers.
        if (!isDir(driverDir)) {
            if (driverDue)
                m_findings << error(QStringLiteral("folder-missing"), folder(driverDir),
                                    QStringLiteral(
                                        "Driver is due but there is no Driver folder: it stays due%1")
                                        .arg(caseHint(driverDir)))
                                  .explaining(sectionName(SectionId::Driver));
            return;
        }
        if (!driverDue && !legacyCopies().drivers)
            return;
        const QString uvcGadget = Steps::uvcGadget(driverDir);
        if (!isFile(uvcGadget))
            m_findings << error(QStringLiteral("uvc-gadget-missing"), relative(uvcGadget),
                                QStringLiteral("missing: the camera cannot serve video without it"));
        // QDir::IgnoreCase bears on the sorting only. The pattern is matched without regard to
        // case anyway, as QDir::CaseSensitive is not among the filters.
        const QStringList modules = QDir(driverDir).entryList({Steps::kDriverModulePattern}, QDir::Files,
                                                              QDir::Name | QDir::IgnoreCase);
        if (modules.isEmpty())
            m_findings << warning(
                QStringLiteral("driver-no-modules"), folder(driverDir),
                QStringLiteral("no %1 file: no module is replaced").arg(Steps::kDriverModulePattern));
        static const QRegularExpression moduleName(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_-]*$"));
        for (const QString &module : modules) {
            // The module name is what stands before the first dot: "snd_x.ko" gives "snd_x" and
            // passes, "my driver.ko" gives "my driver" and fails on the space. A leading dash
            // fails too, though dashes are allowed further on.
            const QString name = module.section(QLatin1Char('.'), 0, 0);
            if (!moduleName.match(name).hasMatch())
                m_findings << warning(
                    QStringLiteral("driver-module-name"), folder(driverDir) + module,
                    QStringLiteral("gives the module name \"%1\", which no module has").arg(name));
        }
        // isFile() is asked again so that a missing program gets the one finding above and not a
        // second one about its mode.
        if (isFile(uvcGadget) && (modeOf(QFileInfo(uvcGadget)) & S_IXUSR) == 0)
            m_findings << error(
                QStringLiteral("not-executable"), relative(uvcGadget),
                QStringLiteral("has no execute bit: copied with its mode, it cannot be run on "
                               "the board (\"Permission denied\", status 126)"));
        // Asked once before the loop, because each call runs dpkg-deb over the package.
        const QString kernelRelease = kernelPackageRelease();
        // The uvc gadget passes through here as well, by the second branch: if it is an ELF file
        // it has to fit the board, and if it is a script nothing is said.
        for (const QFileInfo &file : regularFiles(driverDir)) {
            if (isNamedLike(file, QStringLiteral(".ko")))
                checkModule(file, kernelRelease);
            else
                checkBuiltForTheBoard(file, false);
        }
    }

    void checkModule(const QFileInfo &module, const QString &kernelRelease)
    {
        const QString name = relative(module.absoluteFilePath());
        // Comes before the ELF check, which would report the same file as "not-elf" and hide the
        // plainer reason.
        if (module.size() == 0) {
            m_findings << error(QStringLiteral("driver-module-empty"), name,
                                QStringLiteral("an empty file: it replaces the board's module with nothing, "
                                               "and the driver does not load after the reboot"));
            return;
        }
        const std::optional<ElfFile> elf = checkBuiltForTheBoard(module, true);
        // Both cases have been reported by checkBuiltForTheBoard(). What follows reads fields that
        // mean something only for a module made for the board.
        if (!elf || !elf->fitsTheBoard())
            return;
        // A kernel module is an object file still to be linked by the kernel, so an executable or
        // a shared library under its name is refused. Only then are the releases compared, as
        // whole strings: "6.1.5" and "6.1.5-rt" differ. If either is unknown, nothing is said.
        if (elf->type != ElfFile::Type::Relocatable)
            m_findings << error(
                QStringLiteral("driver-module-not-relocatable"), name,
                QStringLiteral("an ELF file, but no relocatable object as a kernel module is: "
                               "it does not load"));
        else if (!kernelRelease.isEmpty() && !elf->moduleRelease().isEmpty() &&
                 elf->moduleRelease() != kernelRelease)
            m_findings << error(
                QStringLiteral("driver-module-other-kernel"), name,
                QStringLiteral("built for kernel %1 (vermagic \"%2\"), but the kernel "
                               "package installs %3: it will not load after the reboot")
                    .arg(elf->moduleRelease(), QString::fromUtf8(elf->moduleVermagic), kernelRelease));
    }

    // The release whose /lib/modules/RELEASE/ the kernel package the board installs fills, when the
    // Kernel section installs one at all; empty when no release is known.
    QString kernelPackageRelease() const
    {
        // When Kernel is not due, the board keeps the kernel it has, and the payload does not tell
        // which one that is.
        if (!due(SectionId::Kernel) || m_kernelPackage.isEmpty())
            return {};
        QProcess listing;
        listing.start(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), m_kernelPackage});
        // Waits without a time limit, as listing a large package can take a while.
        // waitForFinished() is also false when dpkg-deb could not be started, and then the
        // comparison is left out.
        if (!listing.waitForFinished(-1) || listing.exitCode() != 0)
            return {};
        // Looks for the path at the end of a listing line: " ./lib/modules/6.1.5/kernel/" gives
        // "6.1.5", with or without "usr/" in front. The line for "./lib/modules/" itself has no
        // name behind it and does not match. The first match decides.
        static const QRegularExpression modulesDir(QStringLiteral(" \\./(?:usr/)?lib/modules/([^/\\s]+)/"));
        const QRegularExpressionMatch match =
            modulesDir.match(QString::fromUtf8(listing.readAllStandardOutput()));
        return match.hasMatch() ? match.captured(1) : QString();
    }

    void checkAutoRunFiles()
    {
        const bool autoRunDue = due(SectionId::AutoRun);
        // A due AutoRun copies both the entry and the start-up files, while the legacy preparation
        // may copy either without the other, so the two are kept apart.
        const bool entryCopied = autoRunDue || legacyCopies().desktopEntries;
        const bool startUpFilesCopied = autoRunDue || legacyCopies().systemSettings;
        QStringList needed;
        if (entryCopied)
            needed << desktopEntry();
        if (startUpFilesCopied)
            needed << Steps::systemSettingsFiles(m_paths.autoRunDir());
        for (const QString &file : needed) {
            // A missing file gets this one finding; line endings are looked at only in files that
            // exist.
            if (!isFile(file))
                m_findings << error(QStringLiteral("autorun-file-missing"), relative(file),
                                    QStringLiteral("missing, but a due step copies it"));
            else
                checkLineEndings(file);
        }
        // Runs after the loop above, because validateDesktopEntry() asks whether the entry was
        // found to have CRLF endings. A missing entry has been reported there already.
        if (entryCopied && isFile(desktopEntry())) {
            checkDesktopEntryStartsAutoMode();
            validateDesktopEntry();
        }
    }

    // The board's /bin/sh reads "\r" as part of each word ("Illegal option -"), sysctl as part of each
    // value, and a desktop entry with it is invalid.
    void checkLineEndings(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        // Splitting at "\n" leaves the "\r" as the last byte of its line, which is what the search
        // looks for.
        const QList<QByteArray> lines = file.readAll().split('\n');
        const auto crlf = std::find_if(lines.begin(), lines.end(),
                                       [](const QByteArray &line) { return line.endsWith('\r'); });
        if (crlf == lines.end())
            return;
        // Only the first such line is reported, so a file gets one finding however many lines are
        // affected. The column is the length of the line with its "\r": for "ab\r" it is 3, the
        // place of the "\r" itself.
        const int line = int(crlf - lines.begin()) + 1;
        m_findings << error(QStringLiteral("line-endings-crlf"), relative(path),
                            QStringLiteral("Windows line endings (CRLF): the board reads the \"\\r\" as part "
                                           "of each line; save it with LF endings (dos2unix)"))
                          .atPosition(line, int(crlf->size()));
        m_crlfFiles << path;
    }

    QString desktopEntry() const { return Steps::desktopEntry(m_paths.autoRunDir()); }

    void checkDesktopEntryStartsAutoMode()
    {
        QFile file(desktopEntry());
        QStringList execLines;
        int firstExecLine = 0;
        if (file.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> lines = file.readAll().split('\n');
            for (qsizetype i = 0; i < lines.size(); ++i) {
                // The key has to start the line, so "TryExec=" and a commented "#Exec=" are passed
                // over.
                if (!lines.at(i).startsWith("Exec="))
                    continue;
                // Drops the five bytes of "Exec=" and trims the rest, which also removes a "\r". A
                // CRLF file is thus judged by its command and not reported here for its endings.
                execLines << QString::fromUtf8(lines.at(i).mid(5)).trimmed();
                // Keeps the first line, counted from 1; 0 means that there was none, and the
                // finding then goes out without a position.
                firstExecLine = firstExecLine > 0 ? firstExecLine : int(i) + 1;
            }
        }
        // With no Exec line, or with several, the words stay empty and the entry is reported, as
        // there is no single command to judge. splitCommand() respects double quotes, so a quoted
        // path with spaces stays one word.
        const QStringList words =
            execLines.size() == 1 ? QProcess::splitCommand(execLines.first()) : QStringList();
        // Only the file name of the first word is compared, so the tool may lie in any folder.
        const bool startsTool = !words.isEmpty() && QFileInfo(words.first()).fileName() == kProgramName;
        if (startsTool && startsAutoMode(words))
            return;
        const Finding finding = error(
            QStringLiteral("desktop-entry-not-auto-mode"), relative(desktopEntry()),
            QStringLiteral(
                "does not start %1 with %2 (Exec lines: %3): the tool would not hand over by itself")
                .arg(kProgramName, autoModeArguments().join(QLatin1Char(' ')),
                     execLines.isEmpty() ? QStringLiteral("none") : execLines.join(QStringLiteral(" | "))));
        m_findings << (firstExecLine > 0 ? finding.atPosition(firstExecLine, 1) : finding);
    }

    // Judged by the tool's own command line, which also takes "-r1", "-r=1" and Qt's options.
    static bool startsAutoMode(const QStringList &words)
    {
        // Owns the bytes that argv points into, so it has to stay alive and unchanged until the
        // call below returns.
        QList<QByteArray> encoded;
        for (const QString &word : words)
            encoded << word.toLocal8Bit();
        std::vector<const char *> argv;
        for (const QByteArray &word : std::as_const(encoded))
            argv.push_back(word.constData());
        // The array ends with a null pointer, as the argv of main() does, but the count leaves it
        // out: two words give a count of 2 and three entries.
        argv.push_back(nullptr);
        return isAutoModeCommandLine(int(encoded.size()), argv.data());
    }

    void validateDesktopEntry()
    {
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        // The validator is an optional aid; on a machine without it the check is skipped without a
        // finding.
        if (validator.isEmpty())
            return;
        QProcess process;
        // Standard output and standard error are read as one, so a message counts wherever the
        // validator prints it.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(validator, {desktopEntry()});
        process.waitForFinished();
        const QString output =
            QString::fromUtf8(process.readAll()).trimmed().replace(QLatin1Char('\n'), QStringLiteral("; "));
        // A status of 0 is not enough: the validator may accept an entry and still print a remark,
        // which is passed on as a warning.
        if (process.exitCode() == 0 && output.isEmpty())
            return;
        const Finding invalid = warning(QStringLiteral("desktop-entry-invalid"), relative(desktopEntry()),
                                        QStringLiteral("desktop-file-validate: %1").arg(output));
        // With CRLF endings the validator's complaints are likely to come from them, so the
        // warning is tied to that error instead of standing as a second problem.
        m_findings << (m_crlfFiles.contains(desktopEntry())
                           ? invalid.echoing(QStringLiteral("line-endings-crlf"))
                           : invalid);
    }

    void checkLegacyVariant()
    {
        const QString variant = UpdateConfig::kLegacyVariantFileName;
        // The variant is looked for at the top of the payload, and only when the plan runs the
        // preparation that needs it.
        if (m_plan.legacyPreparation && !isFile(path(variant)))
            m_findings << error(QStringLiteral("legacy-variant-missing"), variant,
                                QStringLiteral(
                                    "missing, but the legacy preparation installs it as the configuration"))
                              .explaining(kLegacyPreparationPart);
    }

    // File names as the file system holds them, as bytes: Qt would quietly replace what is not UTF-8.
    void checkNames()
    {
        namespace fs = std::filesystem;
        // With an error code the iterator does not throw: a folder that cannot be opened makes it
        // the end iterator, and a step that fails ends the loop. Links to folders are not
        // followed, so the walk cannot go round in circles and meets each link as an entry of its
        // own.
        std::error_code failure;
        for (fs::recursive_directory_iterator it(fs::path(QFile::encodeName(m_dir).toStdString()), failure),
             end;
             !failure && it != end; it.increment(failure)) {
            const QByteArray name = QByteArray::fromStdString(it->path().filename().native());
            // Decoded for display only, where bytes that are not UTF-8 become replacement
            // characters. The checks on the name work from the bytes in name.
            const QString file = relative(QString::fromUtf8(QByteArray::fromStdString(it->path().native())));
            // A new decoder for each name, as an error stays set in the decoder and would be
            // charged to the names after it.
            QStringDecoder utf8(QStringDecoder::Utf8);
            // The decoding takes place in this assignment, so it has to come before hasError() is
            // asked.
            const QString decoded = utf8(name);
            if (utf8.hasError())
                m_findings << error(QStringLiteral("name-not-utf8"), file,
                                    QStringLiteral("the name is not valid UTF-8"));
            if (decoded.startsWith(QLatin1Char('-')))
                m_findings << warning(
                    QStringLiteral("name-starts-with-dash"), file,
                    QStringLiteral("a name starting with \"-\" reads as an option to many commands"));
            if (decoded.contains(QLatin1Char('\n')))
                m_findings << warning(QStringLiteral("name-holds-newline"), file,
                                      QStringLiteral("the name holds a newline"));
            // Asks about the entry itself and not its target, so a dangling link is seen as well.
            if (it->is_symlink(failure))
                checkLink(it->path(), file);
        }
    }

    // cp copies a link as the link itself, so on the board it points where its text says, from the system
    // folder it lands in: only a relative link to a file beside it still finds that file there.
    void checkLink(const std::filesystem::path &link, const QString &file)
    {
        namespace fs = std::filesystem;
        std::error_code failure;
        const fs::path target = fs::read_symlink(link, failure);
        const QString targetText = QString::fromUtf8(QByteArray::fromStdString(target.native()));
        const QString section = sectionOfFolder(file);
        // Worked out from the text alone, without asking the disk. For a link in "Lib", "./b.so"
        // stays in "Lib", "../Driver/x" lands in "Driver", and "sub/x" counts as leaving too,
        // since its parent is "Lib/sub".
        const fs::path within = (link.parent_path() / target).lexically_normal();
        const fs::path folder = link.parent_path().lexically_normal();
        const bool leavesFolder = within.parent_path() != folder;
        Finding finding;
        // Asked first, because joining a folder with an absolute path gives just that path, and
        // the link would otherwise be reported as leaving its folder. Last comes exists(), which
        // follows the link and so tells whether the file beside it is there.
        if (target.is_absolute())
            finding =
                error(QStringLiteral("link-absolute"), file,
                      QStringLiteral("a link to the absolute path %1: copied as a link, it points at %1 "
                                     "on the board, which the payload does not put there")
                          .arg(targetText));
        else if (leavesFolder)
            finding =
                error(QStringLiteral("link-escapes"), file,
                      QStringLiteral("a link to %1, outside its own folder: copied as a link, it points "
                                     "at nothing the payload puts beside it on the board")
                          .arg(targetText));
        else if (!fs::exists(link, failure))
            finding = error(
                QStringLiteral("link-dangles"), file,
                QStringLiteral("a link to %1, which is not there: the tool refuses it").arg(targetText));
        else
            return;
        m_findings << (section.isEmpty() ? finding : finding.explaining(section));
    }

    // The section that copies the files of the payload folder `file` lies in, if any.
    QString sectionOfFolder(const QString &file) const
    {
        // The slash is required so that only what lies inside a folder belongs to its section:
        // "Lib/libx.so" belongs to the one whose folder is "Lib", while an entry "Lib" at the top
        // belongs to none. Sections without a folder are passed over.
        const QString top = file.section(QLatin1Char('/'), 0, 0);
        for (SectionId id : kSectionsInRunOrder) {
            const QString dir = sectionDir(m_paths, id);
            if (!dir.isEmpty() && file.contains(QLatin1Char('/')) && relative(dir) == top)
                return sectionName(id);
        }
        return {};
    }

    QString relative(const QString &absolutePath) const { return QDir(m_dir).relativeFilePath(absolutePath); }

    const QString m_dir;
    const UpdatePlan &m_plan;
    UpdatePaths m_paths;
    QString m_kernelPackage; // the one the board installs; empty when none is usable
    // Filled by checkLineEndings() and read by validateDesktopEntry(), both with absolute paths.
    QStringList m_crlfFiles;
    Findings m_findings;
};

} // namespace

Findings checkPayload(const QString &payloadDir, const UpdatePlan &plan)
{
    // Each check gets an object of its own, since run() adds to the findings and would repeat them
    // if called twice.
    return PayloadCheck(QDir(payloadDir).absolutePath(), plan).run();
}
