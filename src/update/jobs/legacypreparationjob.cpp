#include "legacypreparationjob.h"

#include "jobreport.h"
#include "libjob.h"
#include "payloadfolders.h"

LegacyPreparationJob::LegacyPreparationJob(const UpdatePaths &paths) : m_paths(paths) {}

JobOutcome LegacyPreparationJob::run(JobReport &report)
{
    const LegacyPreparation::Copies copies = LegacyPreparation::copiesOf(m_paths);
    JobOutcome outcome = report.runSteps(Steps::replaceDesktopEntries(m_paths.autoRunDir()));
    report.syncDisks(5);
    if (copies.libraries)
        outcome &= LibJob::copyAndLink(report, m_paths, nullptr);
    report.syncDisks(5);
    if (copies.drivers) {
        outcome &= report.runSteps(Steps::copyDrivers(m_paths.driverDir(), false));
        outcome &= report.runStep(Steps::copyUvcGadget(m_paths.driverDir()));
    }
    if (copies.systemSettings)
        outcome &= report.runStep(Steps::copySystemSettings(m_paths.autoRunDir()));
    report.syncDisks(5);
    outcome &=
        report.decides(report.run(Steps::installConfigVariant(m_paths.applicationDir, m_paths.configFile())));
    return outcome;
}
