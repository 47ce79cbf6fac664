/*
 * Stores the findings a pipeline accepts as JSON and holds a later run against them. read() fills
 * a list of entries and an index into it, accept() spends their counts on the findings passed in,
 * and unmatched() reports what was left over. So accept() has to come first, or each entry shows
 * up as no longer found. The counters are not reset, which ties a Baseline to one run. write()
 * needs no Baseline: it builds its counts from the findings alone.
 */
#include "baseline.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSaveFile>

namespace {

// read() refuses any other number, and also a file without one, which reads as 0; raising it makes
// existing baselines invalid.
constexpr int kBaselineVersion = 1;

// A compact JSON array rather than joined text: the quoting keeps the parts "a" and "b,c" apart
// from "a,b" and "c". read(), write() and accept() must build it alike for entries to match.
QString identity(const QString &code, const QString &file, const QString &key)
{
    return QJsonDocument(QJsonArray{code, file, key}).toJson(QJsonDocument::Compact);
}

QString severityName(Finding::Severity severity)
{
    switch (severity) {
    case Finding::Severity::Error:
        return QStringLiteral("error");
    case Finding::Severity::Warning:
        return QStringLiteral("warning");
    case Finding::Severity::Info:
        break;
    }
    return QStringLiteral("info");
}

} // namespace

std::optional<Baseline> Baseline::read(const QString &path, QString *why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot read the baseline %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll(), &parseError).object();
    if (parseError.error != QJsonParseError::NoError ||
        root.value(QStringLiteral("baselineVersion")).toInt() != kBaselineVersion ||
        !root.value(QStringLiteral("accepted")).isArray()) {
        *why = QStringLiteral("%1 is no baseline of update_check-preview (version %2): write one with "
                              "--write-baseline")
                   .arg(path)
                   .arg(kBaselineVersion);
        return std::nullopt;
    }
    Baseline baseline;
    baseline.m_path = path;
    for (const QJsonValue &value : root.value(QStringLiteral("accepted")).toArray()) {
        const QJsonObject entry = value.toObject();
        // A missing count means 1, and zero or a negative number is raised to 1, so each entry has
        // room for at least one finding.
        Entry accepted{entry.value(QStringLiteral("code")).toString(),
                       entry.value(QStringLiteral("file")).toString(),
                       entry.value(QStringLiteral("key")).toString(),
                       qMax(1, entry.value(QStringLiteral("count")).toInt(1)), 0};
        const QString id = identity(accepted.code, accepted.file, accepted.key);
        // Entries of one identity are merged: counts of 2 and 3 become a single entry of 5.
        if (baseline.m_index.contains(id)) {
            baseline.m_entries[baseline.m_index.value(id)].count += accepted.count;
            continue;
        }
        // The size before the append is the new entry's position, so the index has to be filled
        // first.
        baseline.m_index.insert(id, baseline.m_entries.size());
        baseline.m_entries << accepted;
    }
    return baseline;
}

bool Baseline::write(const QString &path, const Findings &findings, QString *why)
{
    // Sorted by identity, so that a baseline kept in version control changes only where a finding does.
    QMap<QString, QJsonObject> entries;
    for (const Finding &finding : findings) {
        if (finding.isEcho() || finding.severity == Finding::Severity::Info)
            continue;
        const QString id = identity(finding.code, finding.file, finding.key);
        // value() hands out a copy, or the fresh object with count 0 at the first finding of an
        // identity; the changed copy is put back below.
        QJsonObject entry = entries.value(id, QJsonObject{{"code", finding.code},
                                                          {"file", finding.file},
                                                          {"key", finding.key},
                                                          {"severity", severityName(finding.severity)},
                                                          {"count", 0},
                                                          {"messages", QJsonArray()}});
        entry.insert(QStringLiteral("count"), entry.value(QStringLiteral("count")).toInt() + 1);
        QJsonArray messages = entry.value(QStringLiteral("messages")).toArray();
        messages << finding.message;
        entry.insert(QStringLiteral("messages"), messages);
        entries.insert(id, entry);
    }
    QJsonArray accepted;
    for (const QJsonObject &entry : std::as_const(entries))
        accepted << entry;
    const QByteArray text =
        QJsonDocument(QJsonObject{{"baselineVersion", kBaselineVersion}, {"accepted", accepted}}).toJson();
    QSaveFile file(path);
    // The old file stays until commit() replaces it. A short write stops before that, and the
    // unfinished text is dropped with the QSaveFile.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        *why = QStringLiteral("cannot write the baseline %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

void Baseline::accept(Findings &findings)
{
    for (Finding &finding : findings) {
        if (finding.isEcho())
            continue;
        const auto index = m_index.constFind(identity(finding.code, finding.file, finding.key));
        if (index == m_index.constEnd())
            continue;
        Entry &entry = m_entries[*index];
        // With a count of 2 and three such findings, the first two in the list are accepted and
        // the third stays new.
        if (entry.matched < entry.count) {
            ++entry.matched;
            finding.accepted = true;
        }
    }
}

Findings Baseline::unmatched() const
{
    Findings findings;
    for (const Entry &entry : m_entries) {
        if (entry.matched >= entry.count)
            continue;
        // A count of 3 with one match reads "accepted 3 times, made 1 times"; an unmatched count
        // of 1 can only mean none was made.
        const QString times =
            entry.count == 1
                ? QString()
                : QStringLiteral(" (accepted %1 times, made %2 times)").arg(entry.count).arg(entry.matched);
        findings << info(QStringLiteral("baseline-entry-unmatched"), entry.file,
                         QStringLiteral(
                             "%1 is accepted in the baseline%2 but no longer found: remove the entry "
                             "from %3 (or write it anew with --write-baseline)")
                             .arg(entry.code, times, m_path))
                        .at(entry.key);
    }
    return findings;
}
