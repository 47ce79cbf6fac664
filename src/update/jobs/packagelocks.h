#pragma once

#include "joboutcome.h"

#include <QCoreApplication>
#include <QString>

class JobReport;
struct UpdatePaths;

// What every package step waits for: dpkg's records whole, and no other install under way, by this tool or
// another.
class PackageLocks
{
    Q_DECLARE_TR_FUNCTIONS(PackageLocks)

public:
    // The run lock is in the report's lock folder.
    PackageLocks(JobReport &report, const UpdatePaths &paths);

    // dpkg fails at once while another process holds its lock, and the run lock is held by an install of an
    // earlier start that ended without waiting for it (a log-out, a kill). Both are waited for, within a
    // bound.
    JobOutcome waitUntilFree();
    // A power cut during dpkg or apt-get leaves records that make every later install fail until they are
    // completed.
    JobOutcome dpkgReady();
    // dpkg's own word on the kernel package, journaled with what it said.
    bool kernelPackageHalfDone();
    // Without an answer the package counts as not installed: a restart is what must not follow a failed
    // install.
    bool kernelPackageInstalled();
    // Whether package work runs on that a reboot now would cut, journaled as a reboot held back.
    static bool holdBackReboot(const UpdatePaths &paths, const QString &lockFolder);
    // What dpkg-query said of the kernel package when it was last asked, as "iF".
    const QString &kernelPackageState() const { return m_kernelPackageState; }

private:
    CommandOutcome queryKernelPackage();

    JobReport &m_report;
    const QString m_dpkgAdminDir;
    const QString m_lockFolder;
    QString m_kernelPackageState;
};
