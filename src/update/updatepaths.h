#pragma once

#include "resultfile.h"
#include "steps.h"
#include "updateconfig.h"

#include <QString>

// Where a start finds its files: the payload and the configuration in the application directory, the
// result file where the updater writes it.
struct UpdatePaths
{
    QString applicationDir = QStringLiteral("/usr/local/Pellavo");
    // The environment may name another, for a start that must leave this machine's own alone (a test of
    // the tool started outside the simulated device).
    QString resultFile = systemPath("UPDATE_CHECK_RESULT_FILE", ResultFile::kPath);

    QString kernelDir() const { return sectionDir(*this, SectionId::Kernel); }
    QString driverDir() const { return sectionDir(*this, SectionId::Driver); }
    QString libDir() const { return sectionDir(*this, SectionId::Lib); }
    QString autoRunDir() const { return sectionDir(*this, SectionId::AutoRun); }
    QString configFile() const { return applicationDir + QLatin1Char('/') + UpdateConfig::kFileName; }

    // Where the kernel package is installed and where dpkg keeps its records; the environment may name
    // others, for a board image mounted elsewhere.
    QString bootDir = systemPath("UPDATE_CHECK_BOOT_DIR", QStringLiteral("/boot"));
    QString dpkgAdminDir = systemPath("UPDATE_CHECK_DPKG_ADMIN_DIR", QStringLiteral("/var/lib/dpkg"));
    // Where the tool makes a folder of its user's own for its locks, when the result file's folder will not
    // do; one that outlives a log-out and is emptied at each boot.
    QString systemLockDir = systemPath("UPDATE_CHECK_SYSTEM_LOCK_DIR", QStringLiteral("/run/lock"));
    // The folder the tool takes for "/" when it looks, without privileges, at the system folders the
    // update installs into (their free space, the libraries that links may point to); the commands always
    // name the board's own folders.
    QString systemRoot = systemPath("UPDATE_CHECK_SYSTEM_ROOT", QString());

    // A system folder or file as the tool looks at it.
    QString seen(const QString &systemPath) const { return systemRoot + systemPath; }
    QString libraryDir() const { return seen(Steps::kSystemLibraryDir); }

    static QString systemPath(const char *variable, const QString &fallback);
};
