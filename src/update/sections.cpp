/*
 * Holds the table that gives each section its name, step label, payload folder and job factory.
 * The lookups go through sectionKind(), while sectionNamed() leads back from a name to its id.
 */
#include "sections.h"

#include "aptgetjob.h"
#include "autorunjob.h"
#include "driverjob.h"
#include "kerneljob.h"
#include "libjob.h"
#include "updatepaths.h"

#include <QCoreApplication>

namespace {

// Each instantiation has the signature of planJob, so a row can point at the factory of its own
// job class.
template <typename SectionJob>
std::shared_ptr<Job> planned(const UpdatePaths &paths, const UpdateConfig &config)
{
    return std::make_shared<SectionJob>(paths, config);
}

// In run order, as kSectionsInRunOrder.
const std::array<SectionKind, kSectionsInRunOrder.size()> kSections{{
    {SectionId::Kernel, "Kernel", QT_TRANSLATE_NOOP("ProgressTracker", "Kernel"), "Kernel", true,
     planned<KernelJob>},
    {SectionId::AutoRun, "AutoRun", QT_TRANSLATE_NOOP("ProgressTracker", "Start-up files"), "AutoRun", true,
     planned<AutoRunJob>},
    {SectionId::AptGet, "Apt_Get", QT_TRANSLATE_NOOP("ProgressTracker", "System packages"), nullptr, false,
     planned<AptGetJob>},
    {SectionId::Driver, "Driver", QT_TRANSLATE_NOOP("ProgressTracker", "Drivers"), "Driver", false,
     planned<DriverJob>},
    {SectionId::Lib, "Lib", QT_TRANSLATE_NOOP("ProgressTracker", "Libraries"), "Lib", false, planned<LibJob>},
}};

} // namespace

const SectionKind &sectionKind(SectionId section)
{
    // The id serves as the index, so the rows must stand in the order of the enumerators: Lib is 4
    // and finds the fifth row.
    return kSections.at(std::size_t(section));
}

QString sectionName(SectionId section)
{
    return QString::fromLatin1(sectionKind(section).name);
}

std::optional<SectionId> sectionNamed(const QString &name)
{
    for (SectionId section : kSectionsInRunOrder) {
        if (sectionName(section) == name)
            return section;
    }
    return std::nullopt;
}

QString stepName(SectionId section)
{
    // Translated at each call, since the table holds only the marked source text.
    return QCoreApplication::translate("ProgressTracker", sectionKind(section).stepName);
}

QString sectionDir(const UpdatePaths &paths, SectionId section)
{
    const char *folder = sectionKind(section).payloadFolder;
    // With the application in /opt/app, Driver gives /opt/app/Driver.
    return folder ? paths.applicationDir + QLatin1Char('/') + QString::fromLatin1(folder) : QString();
}
