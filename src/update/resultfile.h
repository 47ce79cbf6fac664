#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVersionNumber>

#include <optional>

// What the OTA result file says at start-up.
struct OtaResultState
{
    bool downloaded = true;
    int fromVersion = 107;
    // Nothing when the file names a from-version that is no version: then nothing is due because of it.
    std::optional<QVersionNumber> fromVersionNumber = QVersionNumber(1, 0, 7);
    // The legacy preparation has already run, and rebooted, for the update this file reports.
    bool legacyPrepared = false;
    // The file could be read.
    bool read = false;
};

// The OTA result file: the updater reports a downloaded update in it, the tool records there what became
// of it. Every function leaves the keys it does not know as they are.
namespace ResultFile {

extern const QString kPath;
extern const QString kFileName;
extern const QString kDownloadedKey;
extern const QString kFromVersionKey;
extern const QString kLegacyAttemptsKey;
extern const QString kUpdateAttemptsKey;

// A failure that lasts through this many starts is not one that another start would mend.
constexpr int kMaxFailedAttempts = 3;

// `read` tells whether the file could be read at all; an unread file gives the defaults.
OtaResultState stateOf(const QJsonObject &result, bool read);

// The explanation of each value the tool cannot take as meant: an "OTADownloaded" that is neither true nor
// false reads as false, so no update runs for it.
QStringList oddValues(const QJsonObject &result);

// The from-version as the updater wrote it, null when it wrote none: what the tool records is recorded
// against it, so that a new update from the updater starts afresh.
QJsonValue reportedFromVersion(const QJsonObject &result);

// Failed attempts are counted per update: a count left from an update from another version does not
// count against this one.
int failedAttemptsSoFar(const QJsonObject &result, const QString &key);
QJsonObject withAttempts(const QJsonObject &result, const QString &key, int count);

// The update is handled: the next start does not run it again.
QJsonObject finished(const QJsonObject &result);

// The legacy preparation has run for this update, or was given up after its last attempt.
QJsonObject legacyPrepared(const QJsonObject &result, bool failed);

// What the file says after the update sequence: handled when every due section is done; otherwise still
// downloaded, so that the next start retries what is still due, until the last allowed attempt. Without a
// saved configuration a retry would repeat the finished sections too, so there is none then.
QJsonObject afterUpdate(const QJsonObject &result, const QStringList &failedSections, int failedAttempts,
                        bool configSaved);

// The install of `packagePath` failed and left the kernel package half-done; the update stays
// downloaded so that every start tries the kernel again, without a bound.
QJsonObject kernelNotInstalled(const QJsonObject &result, const QString &packagePath);
QJsonObject kernelInstalled(const QJsonObject &result);

// "FailedItems": what failed or was refused in the start that writes the file; none, no key.
QJsonObject withFailedItems(const QJsonObject &result, const QStringList &items);
bool saysKernelNotInstalled(const QJsonObject &result);
// The package whose install left the kernel half-done, with saysKernelNotInstalled().
QString kernelPackage(const QJsonObject &result);
// The sections of an update given up after its last failed attempt.
QStringList givenUpSections(const QJsonObject &result);

// The legacy preparation was given up after its last attempt, for the update this file reports.
bool saysLegacyGivenUp(const QJsonObject &result);

// Arms the update again for the next start, as `update_check --retry` asks: downloaded, its failed attempts
// and given-up sections forgotten; with `legacyPreparation` the preparation's record too, so that it runs
// again. The other keys stay.
QJsonObject rearmed(const QJsonObject &result, bool legacyPreparation);

// "RebootOwed": work that needs a reboot was done, but the reboot had to wait for dpkg or an install to end;
// a later start reboots first once they have.
QJsonObject withRebootOwed(const QJsonObject &result, bool owed);
bool saysRebootOwed(const QJsonObject &result);

} // namespace ResultFile
