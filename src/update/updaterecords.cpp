#include "updaterecords.h"

#include "journal.h"
#include "progressplan.h"
#include "sectiontally.h"
#include "statefilechecks.h"
#include "updatepaths.h"

#include <QCoreApplication>
#include <QJsonArray>

namespace {
QStringList g_toolArguments;
bool g_toolArgumentsSet = false;

QStringList toolArguments()
{
    return g_toolArgumentsSet ? g_toolArguments : QCoreApplication::arguments().mid(1);
}
} // namespace

UpdateRecords::UpdateRecords(const UpdatePaths &paths) : m_paths(paths) {}

void UpdateRecords::setToolArguments(const QStringList &arguments)
{
    g_toolArguments = arguments;
    g_toolArgumentsSet = true;
}

void UpdateRecords::journalStart(const OtaResultState &state, bool autoMode)
{
    JournalEvent::Start start;
    start.arguments = toolArguments();
    start.toolVersion = QStringLiteral(UPDATE_CHECK_VERSION);
    start.autoMode = autoMode;
    start.pid = QCoreApplication::applicationPid();
    start.resultFile = m_resultReading.kind == StateFile::Reading::Kind::Object
                           ? QJsonValue(m_result)
                           : QJsonValue(QJsonValue::Null);
    start.resultFileProblem = m_resultReading.reason;
    start.downloaded = state.downloaded;
    start.fromVersion = ResultFile::reportedFromVersion(m_result);
    Journal::record(start);
}

void UpdateRecords::noteFailure(const QString &item)
{
    m_failedItems << item;
}

OtaResultState UpdateRecords::readResult()
{
    m_resultReading = StateFile::read(m_paths.resultFile);
    if (m_resultReading.kind == StateFile::Reading::Kind::Object)
        m_result = m_resultReading.object;
    else if (m_resultReading.kind == StateFile::Reading::Kind::Damaged)
        m_result = QJsonObject();
    return ResultFile::stateOf(m_result, StateFileChecks::isPresent(m_resultReading));
}

// An update of more than one start writes its parts down once, before its first command, so that the
// starts after a restart (or a power cut) count the whole update. A record that is not written costs only
// the count: the next start numbers its own steps.
void UpdateRecords::recordWholeUpdate(const QList<PlannedStep> &whole)
{
    if (whole.isEmpty() || whole.last().part == 0)
        return;
    const QJsonObject record = UpdatePartsRecord::toJson(whole, m_result.value(ResultFile::kFromVersionKey));
    if (m_result.value(UpdatePartsRecord::kKey) == record)
        return;
    QJsonObject result = m_result;
    result.insert(UpdatePartsRecord::kKey, record);
    // A board from an old version may have no result file yet: none is made for the count alone, which
    // goes with the first record the start writes.
    if (!StateFileChecks::isPresent(m_resultReading)) {
        m_result = result;
        return;
    }
    writeResult(result);
}

bool UpdateRecords::recordUpdateEnd(bool configSaved, const SectionTally &tally)
{
    if (!tally.anyFailed() && configSaved)
        return writeFinishCheck(m_result);
    const int attempts = tally.anyFailed() ? tally.failedAttemptsOfThisStart() : 0;
    return writeResult(ResultFile::afterUpdate(m_result, tally.failedSections(), attempts, configSaved));
}

bool UpdateRecords::writeFinishCheck(QJsonObject &result)
{
    const QJsonObject finished = ResultFile::finished(result);
    if (!writeResult(finished))
        return false;
    result = m_result;
    return true;
}

StateFile::Reading UpdateRecords::readConfig()
{
    const StateFile::Reading reading = StateFile::read(m_paths.configFile());
    if (StateFileChecks::isPresent(reading))
        m_config = UpdateConfig::fromJson(reading.object);
    return reading;
}

bool UpdateRecords::saveConfig()
{
    return recordState(m_paths.configFile(), m_config.toJson());
}

bool UpdateRecords::recordState(const QString &path, const QJsonObject &object)
{
    Journal::flushToDisk();
    const bool written = StateFile::writeObject(path, object);
    Journal::record(JournalEvent::Record{path, written, object});
    return written;
}

// Every record of a start names what failed in it so far, and no longer what an earlier start failed at.
bool UpdateRecords::writeResult(const QJsonObject &result)
{
    QJsonObject named = ResultFile::withFailedItems(result, m_failedItems);
    // The parts of an update are of no use once it is over, finished or given up.
    if (named.value(ResultFile::kDownloadedKey) == QJsonValue(false))
        named.remove(UpdatePartsRecord::kKey);
    if (!recordState(m_paths.resultFile, named))
        return false;
    m_result = named;
    return true;
}
