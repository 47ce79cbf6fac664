#include "payloadchecks.h"

#include "commandline.h"
#include "kernelpackage.h"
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
#include <system_error>
#include <unistd.h>

namespace {

// The package inspection echoes dpkg-deb's output to standard error, as the tool does for every command
// it runs; the preview reports what it found instead, so that output is put aside while it inspects.
class StandardErrorPutAside
{
public:
    StandardErrorPutAside() : m_saved(::dup(STDERR_FILENO))
    {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    ~StandardErrorPutAside()
    {
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    StandardErrorPutAside(const StandardErrorPutAside &) = delete;
    StandardErrorPutAside &operator=(const StandardErrorPutAside &) = delete;

private:
    const int m_saved;
};

class PayloadCheck
{
public:
    PayloadCheck(const QString &payloadDir, const UpdatePlan &plan) : m_dir(payloadDir), m_plan(plan)
    {
        m_paths.applicationDir = payloadDir;
    }

    Findings run()
    {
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
    // A folder as the findings name it: "Lib/"
    QString folder(const QString &path) const { return relative(path) + QLatin1Char('/'); }

    void checkKernel()
    {
        const QString kernelDir = m_paths.kernelDir();
        if (!isDir(kernelDir)) {
            if (due(SectionId::Kernel))
                m_findings << error(QStringLiteral("kernel-package-missing"), folder(kernelDir),
                                    QStringLiteral("Kernel is due but there is no Kernel folder"))
                                  .explaining(sectionName(SectionId::Kernel));
            return;
        }
        const KernelPackage::Choice choice = inspectKernelPackages();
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
                                        .arg(inspection.reason))
                                  .explaining(kernel);
            else
                m_findings << warning(
                    QStringLiteral("kernel-not-a-package"), relative(inspection.path),
                    QStringLiteral("not taken as the kernel package: %1").arg(inspection.reason));
        }
        const QFileInfoList entries = QDir(kernelDir).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                                    QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : entries) {
            if (!inspected.contains(entry.absoluteFilePath()))
                m_findings << warning(
                    QStringLiteral("kernel-not-a-package"), relative(entry.absoluteFilePath()),
                    QStringLiteral("not a *.deb file named after %1").arg(KernelPackage::kName));
        }
        if (accepted.size() > 1)
            m_findings << warning(QStringLiteral("kernel-several-packages"), folder(kernelDir),
                                  QStringLiteral("%1 packages; the board installs %2 (version %3)")
                                      .arg(accepted.size())
                                      .arg(relative(choice.path), choice.version));
        if (due(SectionId::Kernel) && noneUsable && choice.inspected.isEmpty())
            m_findings << error(
                              QStringLiteral("kernel-package-missing"), folder(kernelDir),
                              QStringLiteral("Kernel is due but no package %1 for arm64 or all is there: the "
                                             "kernel update fails at every start")
                                  .arg(KernelPackage::kName))
                              .explaining(kernel);
    }

    KernelPackage::Choice inspectKernelPackages() const
    {
        const StandardErrorPutAside quiet;
        return KernelPackage::choose(KernelPackage::lookUp(m_paths.kernelDir()));
    }

    void checkLibraries()
    {
        const QString libDir = m_paths.libDir();
        const bool copied = due(SectionId::Lib) || m_plan.legacyPreparation;
        if (!isDir(libDir)) {
            if (due(SectionId::Lib))
                m_findings << error(QStringLiteral("folder-missing"), folder(libDir),
                                    QStringLiteral("Lib is due but there is no Lib folder: it stays due"))
                                  .explaining(sectionName(SectionId::Lib));
            return;
        }
        if (!copied)
            return;
        for (const QString &library : Steps::linkedLibraries()) {
            const QString file = libDir + QLatin1Char('/') + library;
            // A link in its place is named by the link checks.
            if (!isFile(file) && !QFileInfo(file).isSymLink())
                m_findings << error(QStringLiteral("lib-link-target-missing"), relative(file),
                                    QStringLiteral("missing: the links to it in %1 would dangle")
                                        .arg(Steps::kSystemLibraryDir));
        }
    }

    void checkDrivers()
    {
        const QString driverDir = m_paths.driverDir();
        const bool driverDue = due(SectionId::Driver);
        if (!isDir(driverDir)) {
            if (driverDue)
                m_findings << error(
                                  QStringLiteral("folder-missing"), folder(driverDir),
                                  QStringLiteral("Driver is due but there is no Driver folder: it stays due"))
                                  .explaining(sectionName(SectionId::Driver));
            return;
        }
        if (!driverDue && !m_plan.legacyPreparation)
            return;
        const QString uvcGadget = Steps::uvcGadget(driverDir);
        if (!isFile(uvcGadget))
            m_findings << error(QStringLiteral("uvc-gadget-missing"), relative(uvcGadget),
                                QStringLiteral("missing: the camera cannot serve video without it"));
        const QStringList modules = QDir(driverDir).entryList({Steps::kDriverModulePattern}, QDir::Files,
                                                              QDir::Name | QDir::IgnoreCase);
        if (modules.isEmpty())
            m_findings << warning(
                QStringLiteral("driver-no-modules"), folder(driverDir),
                QStringLiteral("no %1 file: no module is replaced").arg(Steps::kDriverModulePattern));
        static const QRegularExpression moduleName(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_-]*$"));
        for (const QString &module : modules) {
            const QString name = module.section(QLatin1Char('.'), 0, 0);
            if (!moduleName.match(name).hasMatch())
                m_findings << warning(
                    QStringLiteral("driver-module-name"), folder(driverDir) + module,
                    QStringLiteral("gives the module name \"%1\", which no module has").arg(name));
        }
    }

    void checkAutoRunFiles()
    {
        const bool autoRunDue = due(SectionId::AutoRun);
        const bool entryCopied = autoRunDue || m_plan.legacyPreparation;
        const bool startUpFilesCopied =
            autoRunDue || (m_plan.legacyPreparation && isDir(m_paths.driverDir()));
        QStringList needed;
        if (entryCopied)
            needed << desktopEntry();
        if (startUpFilesCopied)
            needed << Steps::systemSettingsFiles(m_paths.autoRunDir());
        for (const QString &file : needed) {
            if (!isFile(file))
                m_findings << error(QStringLiteral("autorun-file-missing"), relative(file),
                                    QStringLiteral("missing, but a due step copies it"));
        }
        if (entryCopied && isFile(desktopEntry())) {
            checkDesktopEntryStartsAutoMode();
            validateDesktopEntry();
        }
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
                if (!lines.at(i).startsWith("Exec="))
                    continue;
                execLines << QString::fromUtf8(lines.at(i).mid(5)).trimmed();
                firstExecLine = firstExecLine > 0 ? firstExecLine : int(i) + 1;
            }
        }
        const QStringList words =
            execLines.size() == 1 ? QProcess::splitCommand(execLines.first()) : QStringList();
        const bool startsTool = !words.isEmpty() && QFileInfo(words.first()).fileName() == kProgramName;
        if (startsTool && words.mid(1) == autoModeArguments())
            return;
        const Finding finding = error(
            QStringLiteral("desktop-entry-not-auto-mode"), relative(desktopEntry()),
            QStringLiteral(
                "does not start %1 with %2 (Exec lines: %3): the tool would not hand over by itself")
                .arg(kProgramName, autoModeArguments().join(QLatin1Char(' ')),
                     execLines.isEmpty() ? QStringLiteral("none") : execLines.join(QStringLiteral(" | "))));
        m_findings << (firstExecLine > 0 ? finding.atPosition(firstExecLine, 1) : finding);
    }

    void validateDesktopEntry()
    {
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (validator.isEmpty())
            return;
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(validator, {desktopEntry()});
        process.waitForFinished();
        const QString output =
            QString::fromUtf8(process.readAll()).trimmed().replace(QLatin1Char('\n'), QStringLiteral("; "));
        if (process.exitCode() != 0 || !output.isEmpty())
            m_findings << warning(QStringLiteral("desktop-entry-invalid"), relative(desktopEntry()),
                                  QStringLiteral("desktop-file-validate: %1").arg(output));
    }

    void checkLegacyVariant()
    {
        const QString variant = UpdateConfig::kLegacyVariantFileName;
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
        std::error_code failure;
        for (fs::recursive_directory_iterator it(fs::path(QFile::encodeName(m_dir).toStdString()), failure),
             end;
             !failure && it != end; it.increment(failure)) {
            const QByteArray name = QByteArray::fromStdString(it->path().filename().native());
            const QString file = relative(QString::fromUtf8(QByteArray::fromStdString(it->path().native())));
            QStringDecoder utf8(QStringDecoder::Utf8);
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
        const fs::path within = (link.parent_path() / target).lexically_normal();
        const fs::path folder = link.parent_path().lexically_normal();
        const bool leavesFolder = within.parent_path() != folder;
        Finding finding;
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
        const QString top = file.section(QLatin1Char('/'), 0, 0);
        for (SectionId id : {SectionId::Kernel, SectionId::AutoRun, SectionId::Driver, SectionId::Lib}) {
            UpdatePaths paths;
            paths.applicationDir = m_dir;
            const QString dir = id == SectionId::Kernel    ? paths.kernelDir()
                                : id == SectionId::AutoRun ? paths.autoRunDir()
                                : id == SectionId::Driver  ? paths.driverDir()
                                                           : paths.libDir();
            if (file.contains(QLatin1Char('/')) && relative(dir) == top)
                return sectionName(id);
        }
        return {};
    }

    QString relative(const QString &absolutePath) const { return QDir(m_dir).relativeFilePath(absolutePath); }

    const QString m_dir;
    const UpdatePlan &m_plan;
    UpdatePaths m_paths;
    Findings m_findings;
};

} // namespace

Findings checkPayload(const QString &payloadDir, const UpdatePlan &plan)
{
    return PayloadCheck(QDir(payloadDir).absolutePath(), plan).run();
}
