#pragma once

#include "joboutcome.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// How the kernel package is installed, shared by the tool and its preview: the command line, the lock that
// outlives the tool, and the checks of dpkg's own state that need no privileges.
namespace KernelInstall {

// Where the start lock, the run lock and the install's output live: the folder of the result file where the
// tool can create files there, else /run/lock, else $XDG_RUNTIME_DIR; none (empty) when the tool can
// create files in none of them.
QString lockFolder(const QString &resultFilePath);
// In the lock folder: the lock that a root process holds for exactly as long as the install runs,
// whatever becomes of the tool, and the file that receives what dpkg prints.
QString runLockPath(const QString &folder);
QString outputPath(const QString &folder);

// What is started for the install: "setsid -w sudo sh -c SCRIPT sh RUNLOCK OUTPUT dpkg -i PACKAGE". The
// script is fixed text; the paths reach it as arguments that no shell reads as code. It checks again what
// it opens: regular files of the user who called sudo.
QStringList installCommand(const QString &packagePath, const QString &runLock, const QString &output);
// The part of it that sudo is handed.
QStringList sudoArguments(const QString &packagePath, const QString &runLock, const QString &output);

// Creates the run lock and the output file as the tool's own user, the output emptied, so that root's
// flock and its shell find files the tool can read and lock. Only a regular file, or none, is taken at
// either path: never a link, a FIFO or a folder. A failure names the file and what is wrong with it.
JobOutcome prepareFiles(const QString &runLock, const QString &output);
// The last `bytes` of what the install printed.
QByteArray outputTail(const QString &output, qint64 bytes = 2048);

// Whether a process (an install left running by an earlier start) holds the run lock now. A lock file that
// cannot be opened, or is no regular file, is held by no one.
bool runLockHeld(const QString &runLock);

// Whether any process holds a lock on dpkg's lock files in `adminDir`: asked of the kernel for a file the
// tool can open, else as /proc/locks (`locksTable`) lists it. dpkg and apt take record locks there, which a
// flock taken through sudo does not see.
bool dpkgLockHeld(const QString &adminDir, const QString &locksTable = QStringLiteral("/proc/locks"));
// Whether the locks table lists a held lock on one of `paths`, matched by device and inode.
bool listedInLocksTable(const QStringList &paths, const QString &locksTable = QStringLiteral("/proc/locks"));

// dpkg-query's state of the kernel package in `adminDir`, as "ii" for one installed and configured: the
// command to ask it, and what its output means.
QStringList packageStateQuery(const QString &adminDir);
bool isInstalledState(const QByteArray &queryOutput);
// The package is on the system but not whole: unpacked, half-installed, half-configured, its triggers not
// yet run, or marked for reinstallation. A package not installed at all is not half-done.
bool isHalfDoneState(const QByteArray &queryOutput);

} // namespace KernelInstall
