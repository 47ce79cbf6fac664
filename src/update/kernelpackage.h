#pragma once

#include <QList>
#include <QString>
#include <QStringList>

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

struct Inspection
{
    QString path;
    bool accepted = false;
    QString version;
    QString reason; // why a file was not accepted
};

// Reads the package's control fields with dpkg-deb. Accepted: the package is kName, for arm64 or all.
Inspection inspect(const QString &path);

struct Choice
{
    QString path; // empty when no file was accepted
    QString version;
    QList<Inspection> inspected;
};

// Of the accepted files the highest version wins; of equal versions the last in numeric name order.
Choice choose(const QStringList &paths);

} // namespace KernelPackage
