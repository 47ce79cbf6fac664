#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// How the kernel package is installed, shared by the tool and its preview: the command line, the lock that
// outlives the tool, and the checks of dpkg's own state that need no privileges.
namespace KernelInstall {

// Beside the result file: the lock that a root process holds for exactly as long as the install runs,
// whatever becomes of the tool, and the file that receives what dpkg prints.
QString runLockPath(const QString &resultFilePath);
QString outputPath(const QString &resultFilePath);

// What is started for the install: "setsid -w sudo sh -c SCRIPT sh RUNLOCK OUTPUT dpkg -i PACKAGE". The
// script is fixed text; the paths reach it as arguments that no shell reads as code.
QStringList installCommand(const QString &packagePath, const QString &runLock, const QString &output);
// The part of it that sudo is handed.
QStringList sudoArguments(const QString &packagePath, const QString &runLock, const QString &output);

// Creates the run lock and the output file as the tool's own user, the output emptied, so that root's
// flock and its appending shell find files the tool can read and lock. False when either cannot be made.
bool prepareFiles(const QString &runLock, const QString &output);
// The last `bytes` of what the install printed.
QByteArray outputTail(const QString &output, qint64 bytes = 2048);

// Whether a process (an install left running by an earlier start) holds the run lock now. A lock file that
// cannot be opened is held by no one.
bool runLockHeld(const QString &runLock);

// Whether any process holds a lock on dpkg's lock files in `adminDir`, as /proc/locks (`locksTable`) lists
// them. dpkg and apt take record locks there, which a flock taken through sudo does not see.
bool dpkgLockHeld(const QString &adminDir, const QString &locksTable = QStringLiteral("/proc/locks"));

// dpkg-query's state of the kernel package in `adminDir`, as "ii" for one installed and configured: the
// command to ask it, and what its output means.
QStringList packageStateQuery(const QString &adminDir);
bool isInstalledState(const QByteArray &queryOutput);

} // namespace KernelInstall
