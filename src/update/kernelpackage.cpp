/*
 * Finds the kernel package files in a folder, checks them with dpkg-deb and picks the one to
 * install. Paths from lookUp(), which filters by file name only, go to choose(); it has inspect()
 * judge each by its control fields and a full read of the archive, run through the caller's
 * RunCheck. Accepted files are ranked by Debian version, then by numeric name order, while refused
 * ones stay in the result with their reason. dpkgRecordsHalfDone() stands apart and looks only at
 * dpkg's own records. No state is kept between calls.
 */
#include "kernelpackage.h"

#include "commandrunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>

namespace KernelPackage {

// Serves as file name filter in lookUp(), as the required Package field in inspect() and as the
// package asked about in dpkg-query. It is built during start-up, so static initialisers in other
// source files must not rely on it.
const QString kName = QStringLiteral("linux-image-legacy-rockchip-rk3588");

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Where a character sorts in the non-digit parts: "~" before everything, even the end, letters before
// the other characters.
int order(char c)
{
    if (isDigit(c))
        return 0;
    if (isLetter(c))
        return c;
    if (c == '~')
        return -1;
    if (c)
        return c + 256;
    return 0;
}

// Alternates between a non-digit part and a number until both strings end. "1.0~rc1" sorts before
// "1.0", since "~" gives -1 against 0 for the end.
int compareFragments(const char *a, const char *b)
{
    while (*a || *b) {
        // A string that has ended or stands at a digit yields 0 here and a non-digit never does,
        // so such a pair returns at once and neither pointer runs past its terminator.
        while ((*a && !isDigit(*a)) || (*b && !isDigit(*b))) {
            const int difference = order(*a) - order(*b);
            if (difference)
                return difference;
            ++a;
            ++b;
        }
        // Leading zeros carry no value: "007" equals "7", and a missing number equals "0".
        while (*a == '0')
            ++a;
        while (*b == '0')
            ++b;
        // The first differing digit counts only when both runs are equally long. For "10" against
        // "9" it is -8, but the digit left over in "10" makes that one the greater. No number is
        // built, so long runs cannot overflow.
        int firstDifference = 0;
        while (isDigit(*a) && isDigit(*b)) {
            if (!firstDifference)
                firstDifference = *a - *b;
            ++a;
            ++b;
        }
        if (isDigit(*a))
            return 1;
        if (isDigit(*b))
            return -1;
        if (firstDifference)
            return firstDifference;
    }
    return 0;
}

struct DebianVersion
{
    long long epoch = 0;
    QByteArray upstream;
    QByteArray revision;
};

// Cuts at the first colon and the last hyphen: "1:6.1-rc1-2" gives epoch 1, upstream "6.1-rc1" and
// revision "2". Without a colon the epoch stays 0; without a hyphen the revision stays empty,
// which compares equal to "0".
DebianVersion split(const QString &text)
{
    DebianVersion version;
    QByteArray rest = text.trimmed().toLatin1();
    const qsizetype colon = rest.indexOf(':');
    if (colon >= 0) {
        version.epoch = rest.left(colon).toLongLong();
        rest = rest.mid(colon + 1);
    }
    const qsizetype hyphen = rest.lastIndexOf('-');
    if (hyphen >= 0) {
        version.revision = rest.mid(hyphen + 1);
        rest.truncate(hyphen);
    }
    version.upstream = rest;
    return version;
}

// The colon belongs to the match, so a longer field name with the same beginning is not taken. The
// first match wins; an absent field gives a null string.
QString field(const QByteArray &output, const QByteArray &name)
{
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith(name + ':'))
            return QString::fromUtf8(line.mid(name.size() + 1)).trimmed();
    }
    return QString();
}

// Reading every member to its end is what finds a file cut short: the control fields come first. The
// listing goes through tar, so a data member whose compression is whole but whose file tree is cut
// fails too. The listing itself is of no use and goes nowhere. Returns why the archive is not whole, or an
// empty string.
// The status of dpkg-deb's read of the whole archive where it failed; empty where it succeeded.
QString archiveDamage(const QString &path, const RunCheck &run)
{
    const CommandOutcome outcome = run(Steps::readPackageArchive(path));
    return outcome.succeeded() ? QString() : outcome.status();
}

// `reason` is marked for translation in the context "KernelPackage": the journal keeps it in English, the
// window shows it in the board's language.
void refuse(Inspection &inspection, const char *reason, const QString &first = QString(),
            const QString &second = QString())
{
    const auto filled = [&](const QString &text) {
        if (second.isNull())
            return first.isNull() ? text : text.arg(first);
        // Both values go in with one call: a "%2" inside a package name read from the file is then
        // not taken for a placeholder.
        return text.arg(first, second);
    };
    inspection.reason = filled(QString::fromUtf8(reason));
    inspection.reasonInWords = filled(QCoreApplication::translate("KernelPackage", reason));
}

bool isAllDigits(const QString &name)
{
    // all_of is true for an empty range, hence the separate test for an empty name.
    return !name.isEmpty() && std::all_of(name.cbegin(), name.cend(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
}

} // namespace

int compareDebianVersions(const QString &left, const QString &right)
{
    const DebianVersion a = split(left);
    const DebianVersion b = split(right);
    // The epoch outranks everything after it: "1:1.0" is higher than "2.0".
    if (a.epoch != b.epoch)
        return a.epoch < b.epoch ? -1 : 1;
    if (const int upstream = compareFragments(a.upstream.constData(), b.upstream.constData()))
        return upstream;
    return compareFragments(a.revision.constData(), b.revision.constData());
}

bool numericNameLess(const QString &left, const QString &right)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < left.size() && j < right.size()) {
        if (left.at(i).isDigit() && right.at(j).isDigit()) {
            const qsizetype startI = i;
            const qsizetype startJ = j;
            while (i < left.size() && left.at(i).isDigit())
                ++i;
            while (j < right.size() && right.at(j).isDigit())
                ++j;
            // With the zeros gone, the longer run is the larger number, and runs of equal length
            // compare as text. So 9 comes before 10, and 01 equals 1, without any conversion that
            // could overflow.
            const QString a = left.mid(startI, i - startI).remove(QRegularExpression(QStringLiteral("^0+")));
            const QString b = right.mid(startJ, j - startJ).remove(QRegularExpression(QStringLiteral("^0+")));
            if (a.size() != b.size())
                return a.size() < b.size();
            if (a != b)
                return a < b;
            continue;
        }
        if (left.at(i) != right.at(j))
            return left.at(i) < right.at(j);
        ++i;
        ++j;
    }
    // One name is used up here; the one with characters left sorts later. If both are used up,
    // neither is less.
    return left.size() - i < right.size() - j;
}

QStringList lookUp(const QString &kernelDir)
{
    QDir dir(kernelDir);
    if (!dir.exists())
        return {};
    dir.setFilter(QDir::Files | QDir::NoSymLinks);
    dir.setNameFilters({QStringLiteral("*.deb")});
    QStringList paths;
    for (const QFileInfo &entry : dir.entryInfoList()) {
        // Only a first sieve: a file that merely has the name inside a longer one passes here, and
        // inspect() refuses it by its Package field.
        if (entry.fileName().contains(kName))
            paths << entry.absoluteFilePath();
    }
    return paths;
}

CommandOutcome runCheck(const Command &check)
{
    if (!check.outputDiscarded)
        return CommandRunner::run(check.programAndArguments(), nullptr, check.timeLimitSeconds);
    // The redirections must be set before the process starts. Standard error is not redirected
    // here, only the listing is dropped.
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardInputFile(QProcess::nullDevice());
    return CommandRunner::run(check.programAndArguments(), &process, check.timeLimitSeconds);
}

Inspection inspect(const QString &path, const RunCheck &run)
{
    Inspection inspection;
    inspection.path = path;
    const CommandOutcome outcome = run(Steps::readPackageFields(path));
    if (!outcome.succeeded()) {
        refuse(inspection, QT_TRANSLATE_NOOP("KernelPackage", "not a readable package (dpkg-deb: %1)"),
               outcome.status());
        return inspection;
    }
    const QString package = field(outcome.outputTail, "Package");
    const QString architecture = field(outcome.outputTail, "Architecture");
    inspection.version = field(outcome.outputTail, "Version");
    bool sizeGiven = false;
    // The field counts KiB: 81920 becomes 83886080 bytes. Without a readable number installedBytes
    // stays -1, which roomForKernel() does not hold against the package.
    const qint64 installedKiB = field(outcome.outputTail, "Installed-Size").toLongLong(&sizeGiven);
    if (sizeGiven)
        inspection.installedBytes = installedKiB * 1024;
    // The cheap tests come first, and the slow read of the whole archive runs only for a package
    // that passed them. At most one reason is recorded.
    if (package != kName)
        refuse(inspection, QT_TRANSLATE_NOOP("KernelPackage", "package %1, not %2"), package, kName);
    else if (architecture != QLatin1String("arm64") && architecture != QLatin1String("all"))
        refuse(inspection, QT_TRANSLATE_NOOP("KernelPackage", "architecture %1, not arm64 or all"),
               architecture);
    else if (inspection.version.isEmpty())
        refuse(inspection, QT_TRANSLATE_NOOP("KernelPackage", "no version"));
    else if (const QString damage = archiveDamage(path, run); !damage.isEmpty())
        refuse(inspection, QT_TRANSLATE_NOOP("KernelPackage", "archive damaged or cut off (dpkg-deb: %1)"),
               damage);
    // Acceptance rests on the reason alone, so a new check must refuse through a non-empty reason.
    inspection.accepted = inspection.reason.isEmpty();
    return inspection;
}

bool dpkgRecordsHalfDone(const QString &adminDir)
{
    const QDir updates(adminDir + QStringLiteral("/updates"));
    if (!updates.exists())
        return false;
    // An unreadable folder would list no names and so pass for whole records; it has to be caught
    // before the listing.
    if (!updates.isReadable())
        return true;
    const QStringList names =
        updates.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // A name such as "0003" counts, one such as "tmp.i" does not.
    return std::any_of(names.cbegin(), names.cend(), isAllDigits);
}

// Inspects every path, even after a good one is found, because the callers log each refusal and
// look up the chosen file's size in `inspected`.
Choice choose(const QStringList &paths, const RunCheck &run)
{
    Choice choice;
    for (const QString &path : paths) {
        const Inspection inspection = inspect(path, run);
        choice.inspected << inspection;
        if (!inspection.accepted)
            continue;
        // The first accepted file always wins, as there is no version to compare with yet.
        const int order =
            choice.path.isEmpty() ? 1 : compareDebianVersions(inspection.version, choice.version);
        const bool laterName = numericNameLess(QFileInfo(choice.path).fileName(), QFileInfo(path).fileName());
        // On equal versions ..._10.deb replaces ..._9.deb; where the names tie as well, the
        // earlier path stays.
        if (order > 0 || (order == 0 && laterName)) {
            choice.path = path;
            choice.version = inspection.version;
        }
    }
    return choice;
}

} // namespace KernelPackage
