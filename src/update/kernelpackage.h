#pragma once

#include "commandrunner.h"
#include "steps.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The kernel package that an update ships in its Kernel folder, and which of several the board installs.
namespace KernelPackage {

extern const QString kName;

// Debian's version order: negative, zero or positive as `left` sorts before, with or after `right`.
int compareDebianVersions(const QString &left, const QString &right);

// Names compared with runs of digits taken as numbers, so that ..._9.deb comes before ..._10.deb.
bool numericNameLess(const QString &left, const QString &right);

// The files of `kernelDir` that could be the package by their name: regular "*.deb" files (the pattern in
// any case, no symbolic links) whose name holds kName, in name order ignoring case.
QStringList lookUp(const QString &kernelDir);

// How the checks of a package are run: the update runs them as it runs every command, a preview directly.
using RunCheck = std::function<CommandOutcome(const Command &)>;
// Runs a check with the command runner alone, within its time limit.
CommandOutcome runCheck(const Command &check);

struct Inspection
{
    QString path;
    bool accepted = false;
    QString version;
    qint64 installedBytes = -1; // what the package takes once installed, by its "Installed-Size"; -1: unknown
    QString reason;             // why a file was not accepted, in English for the journal
    QString reasonInWords;      // the same in the board's language
};

// Reads the package's control fields with dpkg-deb, and then the whole archive, every member to its end
// (dpkg-deb --contents, its listing discarded): a file cut after its control part, or one whose data
// member is damaged, is not accepted. Accepted: a whole package named kName, for arm64 or all. Returns
// when dpkg-deb ends, for a large package after some seconds; a window goes on drawing meanwhile.
Inspection inspect(const QString &path, const RunCheck &run = runCheck);

// Whether dpkg's records are half-done, as after a power cut during dpkg or apt-get: dpkg then refuses
// further work until "dpkg --configure -a" completes them. Tells by the entries of `adminDir`/updates
// whose names are all digits (dpkg's journal of changes not yet folded into its status file). An updates
// folder that cannot be read counts as half-done, since completing records that are whole does no harm.
bool dpkgRecordsHalfDone(const QString &adminDir = QStringLiteral("/var/lib/dpkg"));

struct Choice
{
    QString path; // empty when no file was accepted
    QString version;
    QList<Inspection> inspected;
};

// Of the accepted files the highest version wins; of equal versions the last in numeric name order.
Choice choose(const QStringList &paths, const RunCheck &run = runCheck);

} // namespace KernelPackage
