/*
 * Inspects a payload folder against an update plan and collects findings about whatever the board
 * would refuse, misread or fail to load. One object does the work of one call, and its checks run
 * in a fixed order because later ones use what earlier ones leave in the members. The kernel check
 * picks the package whose release the driver modules are compared with, and the library and driver
 * checks gather the ELF files that the dynamic linking check then takes together. Entries are
 * sorted by their kind before they are opened, and links are left to a final walk over the whole
 * tree that judges names and link targets. How grave a gap is depends on the plan: a missing
 * folder or file is an error where a planned step needs it.
 */
#include "payloadchecks.h"

#include "autostartchecks.h"
#include "commandline.h"
#include "elffile.h"
#include "jsonlocation.h"
#include "kernelpackage.h"
#include "legacypreparationjob.h"
#include "librarychecks.h"
#include "payloadfile.h"
#include "scriptchecks.h"
#include "sections.h"
#include "standarderror.h"
#include "steps.h"
#include "sysctlchecks.h"
#include "updateconfig.h"
#include "updaterun.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>

#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// Both limits are inclusive: a file of exactly this many bytes is still read, one byte more is
// not.
constexpr qint64 kMaxBinaryBytes = PayloadFile::kMaxBinaryBytes;
constexpr qint64 kMaxTextBytes = PayloadFile::kMaxTextBytes;

// An entry of a payload folder as the file system holds it, its last component not followed.
struct Entry
{
    // Spelled as the listing built it, from the absolute payload folder. checkDrivers compares it
    // as text with the path Steps gives, so the two spellings have to agree.
    QString path;
    QString name;
    // Taken when the folder is listed. A link keeps the kind Link whatever it points at, which is
    // how the checks below leave it to checkLink.
    PayloadFile::Kind kind;
};

// Good for one run: findings, libraries and programs pile up in the members and are not cleared,
// so a second run on the same object would report everything twice.
class PayloadCheck
{
public:
    // The plan and the board are kept as references and have to outlive the object. The folder has
    // to be absolute, since findings are named by their path relative to it and some paths are
    // compared as text.
    PayloadCheck(const QString &payloadDir, const UpdatePlan &plan, const BoardContext &board)
        : m_dir(payloadDir), m_plan(plan), m_board(board)
    {
        // From here on m_paths answers with folders inside the payload. Where the board's own
        // application folder is meant, checkDesktopEntry asks a fresh UpdatePaths instead.
        m_paths.applicationDir = payloadDir;
    }

    Findings run()
    {
        // Goes before checkDrivers, which needs m_kernelPackage to know the release the modules
        // must be built for.
        checkKernel();
        checkLibraries();
        checkDrivers();
        // Needs the finished lists: checkLibraries fills m_libraries and the link names,
        // checkDrivers fills m_programs. Moved further up, it would judge programs against
        // libraries not yet recorded.
        m_findings += checkDynamicLinking(m_libraries, m_programs, m_libraryNames);
        checkAutoRunFiles();
        checkConfigurations();
        checkLegacyVariant();
        checkNames();
        return m_findings;
    }

private:
    QString path(const QString &relative) const { return m_dir + QLatin1Char('/') + relative; }
    // QFileInfo follows links, so a link to a folder counts as a folder here; isPayloadFolder adds
    // the test that it stays inside the payload.
    static bool isDir(const QString &path) { return QFileInfo(path).isDir(); }
    // Looks at the entry itself: a link whose target is gone is not missing by this test, and is
    // reported by checkLink instead.
    static bool isMissing(const QString &path)
    {
        return PayloadFile::kindOf(path) == PayloadFile::Kind::Missing;
    }
    // A payload folder the checks may read: a folder, or a link to one, inside the payload. A link that
    // leads out is named by the link checks and never followed.
    bool isPayloadFolder(const QString &dir) const { return isDir(dir) && PayloadFile::isInside(dir, m_dir); }
    // The payload folder goes along as the bound the file must lie in. Callers take an empty
    // result as a file to pass over and add no finding of their own.
    std::optional<PayloadFile> openFile(const QString &file) const { return PayloadFile::open(file, m_dir); }

    // Every entry of `dir`, whatever its kind, in name order.
    static QList<Entry> entriesOf(const QString &dir)
    {
        QList<Entry> entries;
        // Without QDir::System Qt would leave out FIFOs, sockets, device files and links with no
        // target, and those are among the entries the kind checks are there to name.
        for (const QString &name : QDir(dir).entryList(
                 QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
            const QString path = dir + QLatin1Char('/') + name;
            entries.push_back({path, name, PayloadFile::kindOf(path)});
        }
        return entries;
    }

    // The entries of Lib/ as the tool lists them for its copies, in its order: a name it passes over (a
    // hidden one) reaches no command on the board, and no check here. A name that is not UTF-8 the tool
    // lists under one that names no file, and refuses; the checks of the names say so.
    static QList<Entry> copiedByTheTool(const QString &libDir)
    {
        QList<Entry> entries;
        // The list comes from the steps of the real copy, so the preview and the tool cannot
        // disagree on what is copied. Steps that install nothing are skipped, as are sources that
        // name no existing file.
        for (const Step &copy : Steps::copyLibs(libDir)) {
            if (copy.install && PayloadFile::kindOf(copy.install->source) != PayloadFile::Kind::Missing)
                entries.push_back({copy.install->source, QFileInfo(copy.install->source).fileName(),
                                   PayloadFile::kindOf(copy.install->source)});
        }
        return entries;
    }

    // What the tool refuses to copy, or would wait on: named once, wherever it lies.
    void notRegular(const Entry &entry, const QString &section, const QString &consequence)
    {
        // An empty section means the finding is not tied to one, as for files that more than one
        // part of the plan may copy.
        Finding finding = error(QStringLiteral("not-a-regular-file"), relative(entry.path),
                                QStringLiteral("%1, not a regular file: %2; put the file itself there")
                                    .arg(PayloadFile::kindText(entry.kind), consequence));
        m_findings << (section.isEmpty() ? finding : finding.explaining(section));
    }

    // A file far larger than its kind can be: not read further.
    bool isTooLarge(const QString &file, qint64 size, qint64 limit, const QString &what)
    {
        // The finding is added here, so a caller that gets true just returns. Sizes are printed in
        // whole MiB, rounded down: 3.5 MiB reads as 3.
        if (size <= limit)
            return false;
        m_findings << error(
            QStringLiteral("file-too-large"), relative(file),
            QStringLiteral("%1 MiB, far more than %2 can be (over %3 MiB): not the file meant? "
                           "The preview reads no further")
                .arg(size / (1024 * 1024))
                .arg(what)
                .arg(limit / (1024 * 1024)));
        return true;
    }

    // A text file of the payload, whole, when it is a regular file of a size such a file can have.
    std::optional<QByteArray> readText(const QString &file, const QString &what)
    {
        // Two cases give nothing: the file could not be opened, which stays silent here, and the
        // file is too large, which isTooLarge has already reported. An empty file is neither and
        // gives empty bytes.
        const std::optional<PayloadFile> opened = openFile(file);
        if (!opened || isTooLarge(file, opened->size(), kMaxTextBytes, what))
            return std::nullopt;
        return opened->read(0, opened->size());
    }
    // The plan holds its due sections by name, so the id is turned into its name before the
    // lookup.
    bool due(SectionId section) const { return m_plan.dueSections.contains(sectionName(section)); }
    // What the legacy preparation copies, when it runs at all.
    LegacyPreparationJob::Copies legacyCopies() const
    {
        // With no legacy preparation planned all four flags are false, so a test such as "due(Lib)
        // or legacy libraries" comes down to the section alone.
        return m_plan.legacyPreparation ? LegacyPreparationJob::copiesOf(m_paths)
                                        : LegacyPreparationJob::Copies{false, false, false, false};
    }
    // A folder as the findings name it: "Lib/"
    QString folder(const QString &path) const { return relative(path) + QLatin1Char('/'); }

    // Folder names are case-sensitive on the board: "lib/" beside a missing "Lib/" is a likely slip.
    QString caseHint(const QString &missingDir) const
    {
        // The name is escaped and anchored at both ends: for a missing "Lib", "lib" and "LIB"
        // match but "Libs" does not. Callers ask only after isMissing, so the exact name is not
        // among the matches. When several match, the first is named.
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
        // A missing folder matters only when Kernel is due. A link that leads out of the payload
        // also ends the check here, without a finding, because checkLink names it.
        if (!isPayloadFolder(kernelDir)) {
            if (due(SectionId::Kernel) && isMissing(kernelDir))
                m_findings << error(QStringLiteral("kernel-package-missing"), folder(kernelDir),
                                    QStringLiteral("Kernel is due but there is no Kernel folder%1")
                                        .arg(caseHint(kernelDir)))
                                  .explaining(sectionName(SectionId::Kernel));
            return;
        }
        // Every candidate comes back with the verdict on it, and the path is the one the board
        // would take. It is stored even when Kernel is not due, since the image check below
        // applies to it all the same.
        const KernelPackage::Choice choice = inspectKernelPackages();
        m_kernelPackage = choice.path;
        const bool noneUsable = choice.path.isEmpty();
        const QString kernel = sectionName(SectionId::Kernel);
        QStringList accepted;
        QStringList inspected;
        // A rejected package weighs differently by what else is there. With one accepted and one
        // rejected, the rejected one is a warning, as the update still works. With none usable and
        // Kernel due, every rejected one is an error, because the section cannot succeed.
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
        // Lists what the inspection did not look at, hidden and special files included. The
        // comparison with the inspected paths is by text and holds because both start from the
        // same absolute folder.
        const QFileInfoList entries = QDir(kernelDir).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                                    QDir::System | QDir::NoDotAndDotDot);
        QStringList others;
        for (const QFileInfo &entry : entries) {
            if (!inspected.contains(entry.absoluteFilePath()))
                others << relative(entry.absoluteFilePath());
        }
        // A package under another name is the likely cause: the other files are named with the error.
        const bool missing = due(SectionId::Kernel) && noneUsable && choice.inspected.isEmpty();
        // True only when there was no candidate at all. Candidates that were all rejected have had
        // their own errors in the loop above, and a second error for the same cause would add
        // nothing.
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
        // When the package is missing, these stray files are already listed in that error, so
        // their warnings are marked as echoes of it. Otherwise they stand as warnings in their own
        // right.
        for (const QString &other : std::as_const(others)) {
            const Finding stray =
                warning(QStringLiteral("kernel-not-a-package"), other,
                        QStringLiteral("not a *.deb file named after %1").arg(KernelPackage::kName));
            m_findings << (missing ? stray.echoing(QStringLiteral("kernel-package-missing")) : stray);
        }
        // Rejected candidates do not count here: one good package beside a broken one gives no
        // such warning.
        if (accepted.size() > 1)
            m_findings << warning(QStringLiteral("kernel-several-packages"), folder(kernelDir),
                                  QStringLiteral("%1 packages; the board installs %2 (version %3)")
                                      .arg(accepted.size())
                                      .arg(relative(choice.path), choice.version));
        // Without a chosen package there is nothing for dpkg-deb to list.
        if (!m_kernelPackage.isEmpty())
            checkKernelImage();
    }

    // What the package the board would install puts where, as dpkg-deb lists it; read once.
    QString kernelPackageListing()
    {
        // The optional tells "not asked yet" from "asked, nothing learnt". A failure is stored as
        // an empty listing, so dpkg-deb is started at most once per run even when it does not
        // work.
        if (!m_kernelListing) {
            QProcess listing;
            listing.setStandardInputFile(QProcess::nullDevice());
            listing.start(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), m_kernelPackage});
            // The wait has no time limit, as a large package takes long to list. It returns false
            // when the program could not be started, for example where dpkg-deb is not installed,
            // and the listing is then empty like after a failing exit code.
            const bool listed = listing.waitForFinished(-1) && listing.exitCode() == 0;
            m_kernelListing = listed ? QString::fromUtf8(listing.readAllStandardOutput()) : QString();
        }
        return *m_kernelListing;
    }

    // A package that installs no kernel image leaves the board on its old kernel after the reboot, whatever
    // else it installs.
    void checkKernelImage()
    {
        // Matches a listing line of a regular file, which starts with "-", lying directly in
        // /boot. "./boot/vmlinuz-6.1.0" and "./boot/Image.gz" match; "./boot/dtbs/Image" does not,
        // nor does a folder or a symbolic link. The multiline option makes "^" and "$" work per
        // line instead of on the whole listing.
        static const QRegularExpression image(
            QStringLiteral("^-\\S*\\s.* \\./boot/(?:vmlinuz|vmlinux|Image|zImage|uImage)[^/\\s]*$"),
            QRegularExpression::MultilineOption);
        const QString listing = kernelPackageListing();
        // An empty listing says nothing about the package, so it must not be taken as proof that
        // the image is absent.
        if (listing.isEmpty() || image.match(listing).hasMatch())
            return;
        // The message also tells whether modules are missing, which separates a package of modules
        // alone from one that holds neither.
        const bool fillsModules = !modulesReleaseIn(listing).isEmpty();
        m_findings << error(QStringLiteral("kernel-package-no-image"), relative(m_kernelPackage),
                            QStringLiteral(
                                "installs no kernel image under /boot (no vmlinuz-RELEASE)%1: after the "
                                "reboot the board runs its old kernel; build the package with the "
                                "kernel's image")
                                .arg(fillsModules ? QString()
                                                  : QStringLiteral(" and no /lib/modules/RELEASE/")))
                          .explaining(sectionName(SectionId::Kernel));
    }

    // A package is an ar archive; anything else is named, as a download that saved an error page is.
    QString whatItIs(const QString &package) const
    {
        // The eight bytes tested are the signature an ar archive starts with. With it in place the
        // text is empty, and the caller's reason stands by itself.
        const QByteArray head = headOf(package);
        return head.startsWith("!<arch>\n")
                   ? QString()
                   : QStringLiteral("; it is %1, not a package").arg(describeContent(head));
    }

    KernelPackage::Choice inspectKernelPackages() const
    {
        // Has to be a named object: it then lives until choose has returned, while an unnamed
        // temporary would be gone at the end of its own statement.
        const StandardErrorPutAside quiet;
        return KernelPackage::choose(KernelPackage::lookUp(m_paths.kernelDir()));
    }

    QByteArray headOf(const QString &path) const
    {
        // The first 512 bytes are enough to recognise a kind of content, and reading so little
        // needs no size check first.
        const std::optional<PayloadFile> file = openFile(path);
        return file ? file->read(0, 512) : QByteArray();
    }

    void checkLibraries()
    {
        const QString libDir = m_paths.libDir();
        // Two parts of the plan can copy Lib: its own section and the legacy preparation. The
        // error for a missing folder below is tied to the section alone, while the link targets
        // are needed by either.
        const bool copied = due(SectionId::Lib) || legacyCopies().libraries;
        if (!isPayloadFolder(libDir)) {
            if (due(SectionId::Lib) && isMissing(libDir))
                m_findings << error(QStringLiteral("folder-missing"), folder(libDir),
                                    QStringLiteral("Lib is due but there is no Lib folder: it stays due%1")
                                        .arg(caseHint(libDir)))
                                  .explaining(sectionName(SectionId::Lib));
            return;
        }
        // The links in the system folder need their targets only if a copy is planned. The files
        // that are there are checked below in any case.
        if (copied)
            checkLinkTargets(libDir);
        // The order of the tests matters: a link is only noted for the name lookup, anything else
        // that is not regular is refused, and just regular files are opened. Those that turn out
        // to be shared libraries for the board are kept for checkDynamicLinking.
        for (const Entry &entry : copiedByTheTool(libDir)) {
            if (entry.kind == PayloadFile::Kind::Link)
                addLinkBeside(entry);
            else if (entry.kind != PayloadFile::Kind::Regular)
                notRegular(entry, sectionName(SectionId::Lib),
                           QStringLiteral("the tool refuses to copy it and Lib fails"));
            else if (std::optional<LinkedFile> library = checkLibrary(entry))
                m_libraries << *library;
        }
    }

    void checkLinkTargets(const QString &libDir)
    {
        // Asks for the files the link table points at, not for the links themselves, which the
        // update makes.
        for (const QString &library : Steps::linkedLibraries()) {
            const QString file = libDir + QLatin1Char('/') + library;
            // A link or a FIFO in its place is named by its own check.
            if (isMissing(file))
                m_findings << error(QStringLiteral("lib-link-target-missing"), relative(file),
                                    QStringLiteral("missing: the links to it in %1 would dangle")
                                        .arg(Steps::kSystemLibraryDir));
        }
    }

    // The links the update makes in the system library folder, each to the name it points at.
    static QHash<QString, QString> libraryTableLinks()
    {
        // Keyed by the link's name, so a lookup goes from the name a program asks for to the file
        // behind it. Used once, to start m_libraryNames; addLinkBeside adds the payload's own
        // links later.
        QHash<QString, QString> links;
        for (const LibLink &link : Steps::libLinks())
            links.insert(link.name, link.target);
        return links;
    }

    // cp copies a link of Lib as a link: one to a file beside it is another name of that file.
    void addLinkBeside(const Entry &entry)
    {
        // Reads the text of the link without following it. "libx.so.1" is recorded, since that
        // file will lie beside the link on the board too; "../libx.so.1" or any other text with a
        // slash is not. A link that cannot be read is left out.
        std::error_code failure;
        const std::filesystem::path target =
            std::filesystem::read_symlink(QFile::encodeName(entry.path).toStdString(), failure);
        const QString written = QFile::decodeName(QByteArray::fromStdString(target.native()));
        if (!failure && !written.isEmpty() && !written.contains(QLatin1Char('/')))
            m_libraryNames.links.insert(entry.name, written);
    }

    // One regular file of Lib: what the camera application will find when the tool has copied it.
    std::optional<LinkedFile> checkLibrary(const Entry &entry)
    {
        // Goes from the cheap tests to the dear ones and gives a value only for a shared object
        // the board can load. Whoever changes a return has to keep one finding per cause: the
        // helpers called here report for themselves.
        const QFileInfo info(entry.path);
        checkReadableOnTheBoard(info);
        const std::optional<PayloadFile> file = openFile(entry.path);
        if (!file || isTooLarge(entry.path, file->size(), kMaxBinaryBytes, QStringLiteral("a library")))
            return std::nullopt;
        // The name decides how a file that is no ELF is treated. "libx.so" with text in it is an
        // error from checkBuiltForTheBoard; "README" is only a warning that it does not belong in
        // Lib.
        const bool namedAsLibrary = isNamedLike(info, QStringLiteral(".so"));
        const std::optional<ElfFile> elf = checkBuiltForTheBoard(entry.path, *file, namedAsLibrary);
        if (!elf) {
            if (!namedAsLibrary)
                notALibrary(entry.path, describeContent(file->read(0, 512)));
            return std::nullopt;
        }
        // The wrong machine has been reported already. Passing the file on would let
        // checkDynamicLinking count on a library that cannot be loaded.
        if (!elf->fitsTheBoard())
            return std::nullopt;
        // An ELF file for the right machine can still be an object file or a program, which the
        // dynamic linker has no use for as a library.
        if (elf->type != ElfFile::Type::SharedObject) {
            notALibrary(entry.path, elf->type == ElfFile::Type::Relocatable ? QStringLiteral("an object file")
                                                                            : QStringLiteral("a program"));
            return std::nullopt;
        }
        return LinkedFile{relative(entry.path), entry.name, *elf};
    }

    void notALibrary(const QString &path, const QString &whatItIs)
    {
        m_findings << warning(
            QStringLiteral("lib-not-a-library"), relative(path),
            QStringLiteral("not a shared library but %1: the tool copies every file of Lib/ into "
                           "%2 all the same; leave it out of Lib/")
                .arg(whatItIs, Steps::kSystemLibraryDir));
    }

    // "libx.so", "libx.so.0" for ".so"; "x.ko" for ".ko"
    static bool isNamedLike(const QFileInfo &file, const QString &suffix)
    {
        // The dot after the suffix keeps other names out: "libx.so.0" holds ".so." and counts,
        // "libx.sofa" does not.
        const QString name = file.fileName();
        return name.endsWith(suffix) || name.contains(suffix + QLatin1Char('.'));
    }

    // Uses stat, which follows links, so the mode is that of the file behind the path. A failed
    // call gives 0, which the callers read as no permission at all.
    static mode_t modeOf(const QFileInfo &file)
    {
        struct stat status = {};
        return ::stat(QFile::encodeName(file.absoluteFilePath()).constData(), &status) == 0 ? status.st_mode
                                                                                            : 0;
    }

    // sudo cp gives a new file the mode of its source less root's umask, owned by root: a library that
    // others cannot read stays unreadable to the camera application, which does not run as root.
    void checkReadableOnTheBoard(const QFileInfo &library)
    {
        // The test is on the read bit for others: 0640 lacks it, 0644 has it. For the message the
        // file type is masked off and the rest printed as four octal digits, so a raw mode of
        // 0100640 reads as 0640.
        const mode_t mode = modeOf(library);
        if ((mode & S_IROTH) == 0)
            m_findings << error(QStringLiteral("lib-not-readable"), relative(library.absoluteFilePath()),
                                QStringLiteral("mode %1: copied by root, only root can read it on the board, "
                                               "and the camera application cannot load it (give it 0644)")
                                    .arg(mode & 07777, 4, 8, QLatin1Char('0')));
    }

    // Returns what the file says, for the further checks; nothing for a file that is no ELF.
    std::optional<ElfFile> checkBuiltForTheBoard(const QString &path, const PayloadFile &file, bool mustBeElf)
    {
        // A file for another machine is reported and still returned, so a caller must ask
        // fitsTheBoard before it relies on the content. With mustBeElf false a file that is no ELF
        // passes in silence, which suits text files lying beside the modules.
        const QString name = relative(path);
        const std::optional<ElfFile> elf = ElfFile::read(file);
        if (!elf) {
            if (mustBeElf)
                m_findings << error(QStringLiteral("not-elf"), name,
                                    QStringLiteral("not an ELF file but %1: the board cannot load it")
                                        .arg(describeContent(file.read(0, 512))));
            return std::nullopt;
        }
        if (!elf->fitsTheBoard())
            m_findings << error(QStringLiteral("elf-wrong-machine"), name,
                                QStringLiteral("built for %1, but the board is 64-bit little-endian AArch64: "
                                               "it fails to load there")
                                    .arg(elf->machineText()));
        return elf;
    }

    void checkDrivers()
    {
        const QString driverDir = m_paths.driverDir();
        const bool driverDue = due(SectionId::Driver);
        if (!isPayloadFolder(driverDir)) {
            if (driverDue && isMissing(driverDir))
                m_findings << error(QStringLiteral("folder-missing"), folder(driverDir),
                                    QStringLiteral(
                                        "Driver is due but there is no Driver folder: it stays due%1")
                                        .arg(caseHint(driverDir)))
                                  .explaining(sectionName(SectionId::Driver));
            return;
        }
        // What must be present is asked only when something copies the folder; the files that are
        // present are checked below either way.
        if (driverDue || legacyCopies().drivers)
            checkDriversCopied(driverDir);
        const QString uvcGadget = Steps::uvcGadget(driverDir);
        // Fetched once ahead of the loop and handed to each module check. It is empty when Kernel
        // is not due or the package could not be listed, and then no release is compared.
        const QString kernelRelease = kernelPackageRelease();
        for (const Entry &entry : entriesOf(driverDir)) {
            // Recognises "x.ko" and also names such as "x.ko.xz", where more follows the suffix.
            const bool module = isNamedLike(QFileInfo(entry.path), QStringLiteral(".ko"));
            const bool copiedByTheTool = module || entry.path == uvcGadget;
            // uvc-gadget is told by its path and comes first, because it has to be runnable rather
            // than loadable. Other files are only checked for the machine if they are ELF, and one
            // over the limit is passed over without a finding. Links go unmentioned here, as
            // checkNames visits them.
            if (entry.kind == PayloadFile::Kind::Regular) {
                if (entry.path == uvcGadget)
                    checkUvcGadget(entry);
                else if (module)
                    checkModule(entry, kernelRelease);
                else if (const std::optional<PayloadFile> file = openFile(entry.path);
                         file && file->size() <= kMaxBinaryBytes)
                    checkBuiltForTheBoard(entry.path, *file, false);
            } else if (entry.kind != PayloadFile::Kind::Link && copiedByTheTool) {
                notRegular(entry, sectionName(SectionId::Driver),
                           QStringLiteral("the tool refuses to copy it and Driver fails"));
            }
        }
    }

    // What the copy of the drivers needs to find in the folder.
    void checkDriversCopied(const QString &driverDir)
    {
        const QString uvcGadget = Steps::uvcGadget(driverDir);
        if (isMissing(uvcGadget))
            m_findings << error(QStringLiteral("uvc-gadget-missing"), relative(uvcGadget),
                                QStringLiteral("missing: the camera cannot serve video without it"));
        // Uses the tool's own pattern for modules, not isNamedLike, so the warning below tells
        // what the copy would really replace.
        const QStringList modules = QDir(driverDir).entryList({Steps::kDriverModulePattern}, QDir::Files,
                                                              QDir::Name | QDir::IgnoreCase);
        if (modules.isEmpty())
            m_findings << warning(
                QStringLiteral("driver-no-modules"), folder(driverDir),
                QStringLiteral("no %1 file: no module is replaced").arg(Steps::kDriverModulePattern));
        // Letters, digits, "_" and "-" are allowed, but no "-" in front. "my mod.ko" fails by its
        // space and "-x.ko" by its first character.
        static const QRegularExpression moduleName(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_-]*$"));
        for (const QString &module : modules) {
            // Cuts at the first dot, not at the suffix: "x.ko" and "x.old.ko" both give "x".
            const QString name = module.section(QLatin1Char('.'), 0, 0);
            if (!moduleName.match(name).hasMatch())
                m_findings << warning(
                    QStringLiteral("driver-module-name"), folder(driverDir) + module,
                    QStringLiteral("gives the module name \"%1\", which no module has").arg(name));
        }
    }

    // uvc-gadget lands in /usr/local/bin with its mode and is run there: a program for the board, or a
    // script its shell can run.
    void checkUvcGadget(const Entry &entry)
    {
        // Looks at the owner's execute bit: 0755 has it, 0644 does not. The check goes on after
        // the finding, because the content can be wrong as well.
        if ((modeOf(QFileInfo(entry.path)) & S_IXUSR) == 0)
            m_findings << error(
                QStringLiteral("not-executable"), relative(entry.path),
                QStringLiteral("has no execute bit: copied with its mode, it cannot be run on "
                               "the board (\"Permission denied\", status 126)"));
        const std::optional<PayloadFile> file = openFile(entry.path);
        if (!file || isTooLarge(entry.path, file->size(), kMaxBinaryBytes, QStringLiteral("uvc-gadget")))
            return;
        // The literal is in two parts on purpose. In one piece, "\x7fELF" would take the "E" as a
        // further hex digit of the escape and no longer be the ELF signature.
        const QByteArray head = file->read(0, 512);
        if (!head.startsWith("\x7f"
                             "ELF") &&
            looksLikeScript(head)) {
            // A script is read again as a whole, under the smaller limit for text, since the 512
            // bytes of the head tell only its kind. It does not reach m_programs, as it has no
            // libraries of its own to find.
            if (const std::optional<QByteArray> script = readText(entry.path, QStringLiteral("a script")))
                m_findings += checkScript(relative(entry.path), entry.path, *script);
            return;
        }
        // What is no script has to be an ELF file, so plain data under this name is an error. A
        // program for the right machine is kept, and checkDynamicLinking later looks for its
        // libraries.
        const std::optional<ElfFile> elf = checkBuiltForTheBoard(entry.path, *file, true);
        if (elf && elf->fitsTheBoard())
            m_programs << LinkedFile{relative(entry.path), entry.name, *elf};
    }

    void checkModule(const Entry &entry, const QString &kernelRelease)
    {
        const QString name = relative(entry.path);
        const std::optional<PayloadFile> file = openFile(entry.path);
        if (!file)
            return;
        // Tested ahead of the ELF check, which would call the file "not an ELF" and hide the
        // plainer cause.
        if (file->size() == 0) {
            m_findings << error(QStringLiteral("driver-module-empty"), name,
                                QStringLiteral("an empty file: it replaces the board's module with nothing, "
                                               "and the driver does not load after the reboot"));
            return;
        }
        if (isTooLarge(entry.path, file->size(), kMaxBinaryBytes, QStringLiteral("a kernel module")))
            return;
        const std::optional<ElfFile> elf = checkBuiltForTheBoard(entry.path, *file, true);
        // Both cases have been reported by checkBuiltForTheBoard, and a module for another machine
        // says nothing useful about its release.
        if (!elf || !elf->fitsTheBoard())
            return;
        // A kernel module is a relocatable object, so a shared library or program renamed to ".ko"
        // stops here. The releases are compared only when both are known: with a package that
        // fills /lib/modules/6.1.0-a/, a module for 6.1.0-b is an error, while an unknown release
        // on either side gives no finding.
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
    QString kernelPackageRelease()
    {
        // A package lying in the folder while Kernel is not due will not be installed, so modules
        // must not be measured against it.
        if (!due(SectionId::Kernel) || m_kernelPackage.isEmpty())
            return {};
        return modulesReleaseIn(kernelPackageListing());
    }

    static QString modulesReleaseIn(const QString &listing)
    {
        // Takes the folder name after lib/modules, with or without /usr in front: "
        // ./lib/modules/6.1.0/kernel/" gives "6.1.0". The slash at the end is required, and the
        // first match in the listing decides.
        static const QRegularExpression modulesDir(QStringLiteral(" \\./(?:usr/)?lib/modules/([^/\\s]+)/"));
        const QRegularExpressionMatch match = modulesDir.match(listing);
        return match.hasMatch() ? match.captured(1) : QString();
    }

    // Each of AutoRun's three files as the board will use it, whichever version copies it; missing only
    // where a due step copies it.
    void checkAutoRunFiles()
    {
        // The desktop entry and the start-up files have separate flags because the legacy
        // preparation may copy one without the other, while the AutoRun section copies them
        // together.
        const bool autoRunDue = due(SectionId::AutoRun);
        const bool entryCopied = autoRunDue || legacyCopies().desktopEntries;
        const bool startUpFilesCopied = autoRunDue || legacyCopies().systemSettings;
        // A folder that leads out of the payload is named by the link checks and not looked into.
        if (!isPayloadFolder(m_paths.autoRunDir()) && !isMissing(m_paths.autoRunDir()))
            return;
        // A missing AutoRun folder does not end the check: each file a planned step copies is then
        // reported on its own. For files no step copies, absence is fine, but those present are
        // still checked.
        for (const QString &file :
             QStringList{desktopEntry()} + Steps::systemSettingsFiles(m_paths.autoRunDir())) {
            const bool copied = file == desktopEntry() ? entryCopied : startUpFilesCopied;
            const PayloadFile::Kind kind = PayloadFile::kindOf(file);
            if (kind == PayloadFile::Kind::Missing) {
                if (copied)
                    m_findings << error(QStringLiteral("autorun-file-missing"), relative(file),
                                        QStringLiteral("missing, but a due step copies it"));
            } else if (kind == PayloadFile::Kind::Regular) {
                checkAutoRunFile(file);
            } else if (kind != PayloadFile::Kind::Link) {
                // The section stays empty because AutoRun is not the only part of the plan that
                // may copy these files.
                notRegular({file, QFileInfo(file).fileName(), kind}, QString(),
                           QStringLiteral("copied as it is, the board cannot use it"));
            }
        }
    }

    void checkAutoRunFile(const QString &file)
    {
        const std::optional<QByteArray> content = readText(file, QStringLiteral("such a file"));
        if (!content)
            return;
        // The entry is told by its full path and rc.local by its name; what remains of the list
        // from Steps is read as sysctl settings. A new file added to that list would land in the
        // last branch, so it needs a case here.
        if (file == desktopEntry())
            checkDesktopEntry(*content);
        else if (QFileInfo(file).fileName() == QLatin1String("rc.local"))
            checkRcLocal(file, *content);
        else
            m_findings += checkSysctl(relative(file), *content);
    }

    // The boot runs /etc/rc.local only when it is executable (systemd's rc-local), and then as a program:
    // by its "#!" line.
    void checkRcLocal(const QString &file, const QByteArray &content)
    {
        if ((modeOf(QFileInfo(file)) & S_IXUSR) == 0)
            m_findings << error(
                QStringLiteral("not-executable"), relative(file),
                QStringLiteral("has no execute bit: copied with its mode, the boot passes over "
                               "/etc/rc.local, which it runs only when it is executable "
                               "(chmod 755)"));
        // Runs even when the execute bit is missing, so both faults show in one preview.
        m_findings += checkScript(relative(file), file, content);
    }

    QString desktopEntry() const { return Steps::desktopEntry(m_paths.autoRunDir()); }

    void checkDesktopEntry(const QByteArray &content)
    {
        // Marks where this entry's findings begin. Without it the search below could blame an
        // error from an earlier check, such as one about a driver, for what the validator says.
        const qsizetype before = m_findings.size();
        checkLineEndings(content);
        checkDesktopEntryStartsAutoMode(content);
        // The application folder comes from a fresh UpdatePaths, as the entry's paths have to hold
        // on the board and not in the payload. payloadFiles and the test for uvc-gadget tell which
        // files will be there.
        AutostartSession session{m_board.sessionDesktops, UpdatePaths().applicationDir, payloadFiles(),
                                 PayloadFile::kindOf(Steps::uvcGadget(m_paths.driverDir())) !=
                                     PayloadFile::Kind::Missing};
        m_findings += checkAutostart(relative(desktopEntry()), content, session);
        // Picks the first real error of this entry, so the order of the three checks above decides
        // which one is named. With 12 findings before and a CRLF error added as number 13, the
        // cause is "line-endings-crlf". Warnings and echoes are not taken as a cause.
        const auto cause =
            std::find_if(m_findings.begin() + before, m_findings.end(), [](const Finding &finding) {
                return finding.severity == Finding::Severity::Error && !finding.isEcho();
            });
        validateDesktopEntry(cause == m_findings.end() ? QString() : cause->code);
    }

    // The payload's files by their path relative to it, as the board gets them in the application folder.
    QStringList payloadFiles() const
    {
        QStringList files;
        // Links are left out and linked folders are not entered, so the walk cannot leave the
        // payload or go round in a circle. The order of the result is whatever the file system
        // gives.
        QDirIterator it(m_dir, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << relative(it.next());
        return files;
    }

    // A desktop entry with "\r" in it is invalid, and the session's reader keeps the "\r" in its values.
    void checkLineEndings(const QByteArray &content)
    {
        // Stops at the first CRLF: one finding stands for the whole file, since the remedy covers
        // all its lines.
        const qsizetype crlf = content.indexOf("\r\n");
        if (crlf < 0)
            return;
        const int line = int(content.left(crlf).count('\n')) + 1;
        m_findings << error(QStringLiteral("line-endings-crlf"), relative(desktopEntry()),
                            QStringLiteral("Windows line endings (CRLF): the board reads the \"\\r\" as part "
                                           "of each line; save it with LF endings (dos2unix)"))
                          .atPosition(line, int(crlf - (content.lastIndexOf('\n', crlf) + 1)) + 1);
    }

    void checkDesktopEntryStartsAutoMode(const QByteArray &content)
    {
        // Gathers all the Exec lines instead of stopping at the first, because the message lists
        // them and more than one is itself a reason to complain.
        QStringList execLines;
        int firstExecLine = 0;
        const QList<QByteArray> lines = content.split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (!lines.at(i).startsWith("Exec="))
                continue;
            // Drops the five characters of "Exec=". Trimming also takes off a "\r" at the end, so
            // a CRLF file is not faulted here a second time for its last argument.
            execLines << QString::fromUtf8(lines.at(i).mid(5)).trimmed();
            firstExecLine = firstExecLine > 0 ? firstExecLine : int(i) + 1;
        }
        // Only a single Exec line is split into words. With none or several the list stays empty,
        // startsTool becomes false and the finding follows.
        const QStringList words =
            execLines.size() == 1 ? QProcess::splitCommand(execLines.first()) : QStringList();
        // Compares the file name alone, so the tool may be given with its full path. The test for
        // empty words must come first, since first() needs an element.
        const bool startsTool = !words.isEmpty() && QFileInfo(words.first()).fileName() == kProgramName;
        if (startsTool && startsAutoMode(words))
            return;
        const Finding finding = error(
            QStringLiteral("desktop-entry-not-auto-mode"), relative(desktopEntry()),
            QStringLiteral(
                "does not start %1 with %2 (Exec lines: %3): the tool would not hand over by itself")
                .arg(kProgramName, autoModeArguments().join(QLatin1Char(' ')),
                     execLines.isEmpty() ? QStringLiteral("none") : execLines.join(QStringLiteral(" | "))));
        // A position is given only when there is an Exec line to point at; 0 means none was found.
        m_findings << (firstExecLine > 0 ? finding.atPosition(firstExecLine, 1) : finding);
    }

    // Judged by the tool's own command line, which also takes "-r1", "-r=1" and Qt's options.
    static bool startsAutoMode(const QStringList &words)
    {
        // The pointers in argv refer to the bytes held by this list. It is filled completely
        // before any pointer is taken and lives until the call returns; adding to it afterwards
        // could leave them dangling.
        QList<QByteArray> encoded;
        for (const QString &word : words)
            encoded << word.toLocal8Bit();
        std::vector<const char *> argv;
        for (const QByteArray &word : std::as_const(encoded))
            argv.push_back(word.constData());
        // Ends the array with a null as main's argv has it. The count passed along is that of the
        // words, without this entry.
        argv.push_back(nullptr);
        return isAutoModeCommandLine(int(encoded.size()), argv.data());
    }

    // The validator's complaint about an entry already found faulty follows from that fault.
    void validateDesktopEntry(const QString &cause)
    {
        // The validator is an extra: on a machine without it the check is left out and no finding
        // says so.
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (validator.isEmpty())
            return;
        QProcess process;
        // Merges error output into standard output, so one read catches the complaints whichever
        // channel they come on.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(validator, {desktopEntry()});
        process.waitForFinished();
        // A finding is one line, so the validator's several lines are joined with "; ".
        const QString output =
            QString::fromUtf8(process.readAll()).trimmed().replace(QLatin1Char('\n'), QStringLiteral("; "));
        // Output counts even when the exit code is 0, because the program can print remarks about
        // an entry it accepts.
        if (process.exitCode() == 0 && output.isEmpty())
            return;
        const Finding invalid = warning(QStringLiteral("desktop-entry-invalid"), relative(desktopEntry()),
                                        QStringLiteral("desktop-file-validate: %1").arg(output));
        m_findings << (cause.isEmpty() ? invalid : invalid.echoing(cause));
    }

    // Both configurations, whichever the board reads: a key written twice is read as its last writing.
    void checkConfigurations()
    {
        // A missing file is no finding here; checkLegacyVariant handles the one case where the
        // second file is required. Links are left to checkLink.
        for (const QString &name : {UpdateConfig::kFileName, UpdateConfig::kLegacyVariantFileName}) {
            const QString file = path(name);
            const PayloadFile::Kind kind = PayloadFile::kindOf(file);
            if (kind != PayloadFile::Kind::Missing && kind != PayloadFile::Kind::Regular &&
                kind != PayloadFile::Kind::Link)
                notRegular(
                    {file, name, kind}, QString(),
                    QStringLiteral("the tool reads no configuration from it, and no section runs by it"));
            else if (kind == PayloadFile::Kind::Regular)
                if (const std::optional<QByteArray> text = readText(file, QStringLiteral("a configuration")))
                    checkWrittenTwice(name, *text);
        }
    }

    void checkWrittenTwice(const QString &name, const QByteArray &text)
    {
        // Duplicates are looked for only in text that parses to a JSON object. QJsonDocument keeps
        // one value per key, which is why the raw text goes to duplicateKeys and not the parsed
        // document.
        if (!QJsonDocument::fromJson(text).isObject())
            return;
        for (const DuplicateKey &duplicate : duplicateKeys(text)) {
            // The number of slashes gives the depth: "/Lib" has one and is a section,
            // "/Lib/version" has two and is a key inside it. The part after the last slash is the
            // name shown in the message.
            const bool section = duplicate.pointer.count(QLatin1Char('/')) == 1;
            const QString member = duplicate.pointer.section(QLatin1Char('/'), -1);
            const QString where =
                duplicate.first.line == duplicate.last.line
                    ? QStringLiteral("on line %1").arg(duplicate.last.line)
                    : QStringLiteral("on lines %1 and %2").arg(duplicate.first.line).arg(duplicate.last.line);
            // A section is tested first and is an error even if both copies agree. For a key,
            // equal values change nothing and give a warning, while different ones are an error,
            // because the first value is silently lost.
            Finding finding =
                section
                    ? error(QStringLiteral("config-duplicate-section"), name,
                            QStringLiteral("the section %1 is written twice, %2: the tool takes the last one "
                                           "whole and reads nothing of the first; write it once")
                                .arg(member, where))
                : duplicate.sameValue
                    ? warning(QStringLiteral("config-duplicate-key"), name,
                              QStringLiteral("%1 is written twice, %2, with the same value; write it once")
                                  .arg(member, where))
                    : error(QStringLiteral("config-duplicate-key"), name,
                            QStringLiteral(
                                "%1 is written twice, %2: the tool takes the last one (%3) and not the "
                                "first (%4); write it once")
                                .arg(member, where, duplicate.lastValue, duplicate.firstValue));
            // Points at the last writing, which is the one the tool takes.
            m_findings
                << finding.at(duplicate.pointer).atPosition(duplicate.last.line, duplicate.last.column);
        }
    }

    void checkLegacyVariant()
    {
        const QString variant = UpdateConfig::kLegacyVariantFileName;
        // Needed only when the plan holds the legacy preparation. A link in its place is not
        // missing by this test and is judged by checkLink.
        if (m_plan.legacyPreparation && isMissing(path(variant)))
            m_findings << error(QStringLiteral("legacy-variant-missing"), variant,
                                QStringLiteral(
                                    "missing, but the legacy preparation installs it as the configuration"))
                              .explaining(kLegacyPreparationPart);
    }

    // File names as the file system holds them, as bytes: Qt would quietly replace what is not UTF-8.
    void checkNames()
    {
        namespace fs = std::filesystem;
        // Passing an error code keeps the iterator from throwing, and the loop ends when opening
        // or advancing fails. By default the walk does not go into linked folders, so a link is
        // seen as an entry and its target is not searched.
        std::error_code failure;
        for (fs::recursive_directory_iterator it(fs::path(QFile::encodeName(m_dir).toStdString()), failure),
             end;
             !failure && it != end; it.increment(failure)) {
            // The bytes are kept for the check, while the path for the message is converted with
            // replacement characters and so can be printed whatever the name holds.
            const QByteArray name = QByteArray::fromStdString(it->path().filename().native());
            const QString file = relative(QString::fromUtf8(QByteArray::fromStdString(it->path().native())));
            QStringDecoder utf8(QStringDecoder::Utf8);
            // Storing the result in a QString is what makes the decoder run, so hasError has to be
            // asked after this line. The decoder is made anew for each name, so an error in one
            // does not carry over to the next.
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
            // Covers links anywhere in the payload, also in folders no section copies. That is why
            // the other checks can pass over links without a word.
            if (it->is_symlink(failure))
                checkLink(it->path(), file);
        }
    }

    // cp copies a link as the link itself, so on the board it points where its text says, from the system
    // folder it lands in: only a relative link to a file beside it still finds that file there.
    void checkLink(const std::filesystem::path &link, const QString &file)
    {
        namespace fs = std::filesystem;
        // Its own error code, so a link that fails here does not end the walk in checkNames.
        std::error_code failure;
        const fs::path target = fs::read_symlink(link, failure);
        const QString targetText = QString::fromUtf8(QByteArray::fromStdString(target.native()));
        const QString section = sectionOfFolder(file);
        // Worked out on the text of the paths alone, so it also works for a target that does not
        // exist. For a link in /p/Lib, "./libx.so.1" becomes /p/Lib/libx.so.1 and stays,
        // "../Driver/x" ends in /p/Driver and leaves. "sub/x" leaves too, as its parent is
        // /p/Lib/sub.
        const fs::path within = (link.parent_path() / target).lexically_normal();
        const fs::path folder = link.parent_path().lexically_normal();
        const bool leavesFolder = within.parent_path() != folder;
        Finding finding;
        // Absolute comes first: joined to the folder, an absolute path replaces it and would
        // mostly read as leaving the folder, with a less fitting message. Existence is tested
        // last, for links that stay beside their target. A link that passes all three gives no
        // finding.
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
        // Takes the first part of the relative path: "Lib/libx.so" gives "Lib", which is compared
        // with the section folders made relative in the same way. Sections without a folder are
        // skipped, and a file at the top of the payload usually matches none.
        const QString top = file.section(QLatin1Char('/'), 0, 0);
        for (SectionId id : kSectionsInRunOrder) {
            const QString dir = sectionDir(m_paths, id);
            if (!dir.isEmpty() && relative(dir) == top)
                return sectionName(id);
        }
        return {};
    }

    // Works on the text of the paths and does not resolve links, so a finding names the entry
    // where it lies and not where it leads.
    QString relative(const QString &absolutePath) const { return QDir(m_dir).relativeFilePath(absolutePath); }

    const QString m_dir;
    const UpdatePlan &m_plan;
    const BoardContext &m_board;
    // Starts with the board's default folders; the constructor then sets its application folder to
    // the payload.
    UpdatePaths m_paths;
    QString m_kernelPackage; // the one the board installs; empty when none is usable
    // Unset until kernelPackageListing has run, empty when the listing failed. It belongs to
    // m_kernelPackage and is not renewed if that were to change.
    std::optional<QString> m_kernelListing;
    QList<LinkedFile> m_libraries; // Lib's shared libraries for the board
    QList<LinkedFile> m_programs;  // the payload's programs for the board, whose libraries must be there
    // Has to stay below m_board, because members are initialised in the order they are declared
    // and this one reads the board's libraries.
    LibraryNames m_libraryNames{libraryTableLinks(), m_board.libraries};
    Findings m_findings;
};

} // namespace

// The one entry point. The findings come back in the order the checks made them, not sorted by
// severity or file.
Findings checkPayload(const QString &payloadDir, const UpdatePlan &plan, const BoardContext &board)
{
    // Makes the folder absolute before anything is built from it, so a relative argument such as
    // "." works too. The object lasts for this statement, and run returns a copy of its findings.
    return PayloadCheck(QDir(payloadDir).absolutePath(), plan, board).run();
}
