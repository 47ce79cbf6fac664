#include "progressplan.h"

#include "steps.h"
#include "updaterun.h"

#include <QFileInfo>

namespace {

// The kernel section waits for one install, however many commands the installer runs within it.
constexpr int kKernelInstallCommands = 1;

int commandsOf(const QList<Step> &steps)
{
    int commands = 0;
    for (const Step &step : steps)
        commands += int(step.commands.size());
    return commands;
}

// The same steps as the sections' work builds, so that the count is the one the run reports.
int sectionCommands(SectionId section, const UpdatePaths &paths)
{
    switch (section) {
    case SectionId::Kernel:
        return kKernelInstallCommands;
    case SectionId::AutoRun:
        return commandsOf(Steps::replaceDesktopEntries(paths.autoRunDir())
                          << Steps::copySystemSettings(paths.autoRunDir()));
    case SectionId::AptGet:
        return commandsOf(Steps::installDistributionPackages());
    case SectionId::Driver:
        if (!QFileInfo(paths.driverDir()).isDir())
            return 0;
        return commandsOf(Steps::copyDrivers(paths.driverDir(), true)
                          << Steps::copyUvcGadget(paths.driverDir()));
    case SectionId::Lib:
        if (!QFileInfo(paths.libDir()).isDir())
            return 0;
        return commandsOf(Steps::copyLibs(paths.libDir()) + Steps::createLibLinks(Steps::linkedLibraries()));
    }
    return 0;
}

// A step without commands still takes a share of the bar, so that the bar moves when it ends.
int shareOf(const PlannedStep &step)
{
    return qMax(step.commands, 1);
}

QString minutesAndSeconds(qint64 ms)
{
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QList<PlannedStep> plannedSteps(const QList<StartPlan::Section> &sections, const UpdatePaths &paths)
{
    QList<PlannedStep> steps;
    for (const StartPlan::Section &section : sections) {
        if (section.due())
            steps.append({section.id, sectionCommands(section.id, paths)});
    }
    return steps;
}

void ProgressTracker::planned(const QList<PlannedStep> &steps)
{
    m_steps.clear();
    for (const PlannedStep &step : steps)
        m_steps.append({step});
    m_current = -1;
}

void ProgressTracker::commandStarted()
{
    m_changingSystem = true;
}

// The kernel's install reports no command of its own: its step starting is the first change.
void ProgressTracker::stepStarted(SectionId section)
{
    m_current = indexOf(section);
    m_changingSystem = true;
}

// The syncs between the steps' commands guard the disks; they are no part of a step's count.
bool ProgressTracker::commandEnded(const QStringList &command)
{
    if (m_current < 0 || m_steps.at(m_current).ended || command == Steps::sync().programAndArguments())
        return false;
    StepState &step = m_steps[m_current];
    step.doneCommands = qMin(step.doneCommands + 1, step.planned.commands);
    return true;
}

void ProgressTracker::stepEnded(SectionId section, bool succeeded)
{
    const int index = indexOf(section);
    if (index < 0)
        return;
    StepState &step = m_steps[index];
    step.doneCommands = step.planned.commands;
    step.ended = true;
    step.succeeded = succeeded;
}

void ProgressTracker::handOver()
{
    m_handedOver = true;
}

int ProgressTracker::total() const
{
    int total = 0;
    for (const StepState &step : m_steps)
        total += shareOf(step.planned);
    return total;
}

int ProgressTracker::done() const
{
    int done = 0;
    for (const StepState &step : m_steps)
        done += step.ended ? shareOf(step.planned) : step.doneCommands;
    return done;
}

QString ProgressTracker::stepLine() const
{
    if (m_current < 0)
        return {};
    const StepState &step = m_steps.at(m_current);
    if (step.planned.commands <= 1)
        return stepPrefix();
    return tr("%1 (%2 of %3)").arg(stepPrefix()).arg(step.doneCommands).arg(step.planned.commands);
}

QString ProgressTracker::longCommandLine(qint64 elapsedMs) const
{
    if (m_current < 0)
        return {};
    return tr("%1 (running for %2)").arg(stepPrefix(), minutesAndSeconds(elapsedMs));
}

QString ProgressTracker::waitingLine(const QString &what, qint64 elapsedMs) const
{
    if (m_current < 0) {
        const QString sentence = what.left(1).toUpper() + what.mid(1);
        return tr("%1 (running for %2)").arg(sentence, minutesAndSeconds(elapsedMs));
    }
    return tr("%1: %2 (running for %3)").arg(stepPrefix(), what, minutesAndSeconds(elapsedMs));
}

QString ProgressTracker::rebootLine() const
{
    QStringList installed;
    for (const StepState &step : m_steps) {
        if (step.ended && step.succeeded)
            installed << stepName(step.planned.section).toLower();
    }
    if (installed.isEmpty())
        return tr("Restarting to finish preparing the camera for the update.");
    return tr("Restarting to finish the update (%1 installed).").arg(installed.join(tr(", ")));
}

QString ProgressTracker::summaryLine() const
{
    if (!hasPlan())
        return {};
    QStringList due;
    for (const StepState &step : m_steps) {
        if (!step.succeeded)
            due << stepName(step.planned.section);
    }
    if (due.isEmpty())
        return tr("Update finished.");
    return tr("Update not finished: %1 still due.").arg(due.join(tr(", ")));
}

QString ProgressTracker::stepName(SectionId section)
{
    switch (section) {
    case SectionId::Kernel:
        return tr("Kernel");
    case SectionId::AutoRun:
        return tr("Start-up files");
    case SectionId::AptGet:
        return tr("System packages");
    case SectionId::Driver:
        return tr("Drivers");
    case SectionId::Lib:
        return tr("Libraries");
    }
    return {};
}

QString ProgressTracker::stepPrefix() const
{
    return tr("Step %1 of %2: %3")
        .arg(m_current + 1)
        .arg(m_steps.size())
        .arg(stepName(m_steps.at(m_current).planned.section));
}

int ProgressTracker::indexOf(SectionId section) const
{
    for (int i = 0; i < m_steps.size(); ++i) {
        if (m_steps.at(i).planned.section == section)
            return i;
    }
    return -1;
}
