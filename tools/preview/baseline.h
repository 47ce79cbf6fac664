#pragma once

#include "finding.h"

#include <QHash>
#include <QString>

#include <optional>

// The findings a pipeline has accepted, as linters keep them: by code, file and key (never by line, which
// moves with every edit above it), each with how many times it was made. A run fails on new findings only.
class Baseline
{
public:
    // Nothing, with `why` set, when the file is no baseline.
    static std::optional<Baseline> read(const QString &path, QString *why);
    // The run's errors and warnings of their own, written atomically.
    static bool write(const QString &path, const Findings &findings, QString *why);

    // Marks each of `findings` that an entry still has room for as accepted.
    void accept(Findings &findings);
    // An info for each entry that this run made fewer findings of than it accepts.
    Findings unmatched() const;

private:
    struct Entry
    {
        QString code;
        QString file;
        QString key;
        int count = 0;
        int matched = 0;
    };

    QString m_path;
    QList<Entry> m_entries;
    QHash<QString, qsizetype> m_index; // by the entry's identity
};
