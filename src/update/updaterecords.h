#pragma once

#include "resultfile.h"
#include "statefile.h"
#include "updateconfig.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

class SectionTally;
struct PlannedStep;
struct UpdatePaths;

// What a start reads and records: the result file and the update configuration, each written whole and
// journaled, and what failed in this start, named in every record of the result file.
class UpdateRecords
{
public:
    explicit UpdateRecords(const UpdatePaths &paths);

    // The arguments the tool was started with, for the journal's start event; until they are set, those of
    // the application object stand in.
    static void setToolArguments(const QStringList &arguments);
    // The start's first event: how the tool was started and what it read of the result file.
    void journalStart(const OtaResultState &state, bool autoMode);

    const QJsonObject &result() const { return m_result; }
    const StateFile::Reading &resultReading() const { return m_resultReading; }
    // A file that cannot be read leaves what was read before and gives the defaults of an unread file.
    OtaResultState readResult();
    bool writeResult(const QJsonObject &result);
    // Marks the update handled in `result` and in the file; false, with both unchanged, when the file
    // could not be written.
    bool writeFinishCheck(QJsonObject &result);

    UpdateConfig &config() { return m_config; }
    // From the application directory; a missing or unreadable file leaves the configuration as it was, a
    // damaged one gives the configuration of an empty object. Returns what was found.
    StateFile::Reading readConfig();
    bool saveConfig();

    // What failed or was refused in this start, as the log view says it.
    void noteFailure(const QString &item);
    void recordWholeUpdate(const QList<PlannedStep> &whole);
    // The end of an update that ran: handled, or what stays due and the failed attempts so far.
    bool recordUpdateEnd(bool configSaved, const SectionTally &tally);

private:
    bool recordState(const QString &path, const QJsonObject &object);

    const UpdatePaths &m_paths;
    QJsonObject m_result;
    StateFile::Reading m_resultReading;
    UpdateConfig m_config;
    QStringList m_failedItems;
};
