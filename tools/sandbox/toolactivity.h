#pragma once

#include <QElapsedTimer>
#include <QFileInfo>
#include <QList>
#include <QStringList>

// Tells apart a tool that is still working from one that has gone quiet, by the tool's own signs of life:
// a file it writes as it works grows (its journal, the recording sudo's log), or it prints. Wall time
// alone says nothing on a busy machine, where the sandbox's set-up and the tool's start-up can take
// seconds; so the idle clock starts only at the first sign of life, and the start-up has a bound of its own.
class ToolActivity
{
public:
    enum class State
    {
        Starting,   // no sign of life yet, within the start-up bound
        Working,    // a sign of life came within the idle bound
        NotStarted, // no sign of life within the start-up bound
        Idle        // quiet for longer than the idle bound since its last sign of life
    };

    ToolActivity(const QStringList &watchedFiles, qint64 startLimitMs, qint64 idleLimitMs)
        : m_watchedFiles(watchedFiles), m_startLimitMs(startLimitMs), m_idleLimitMs(idleLimitMs)
    {
        for (const QString &path : watchedFiles)
            m_sizes << QFileInfo(path).size();
        m_sinceLaunch.start();
    }

    // Called at every poll; `printed` says whether the tool printed anything since the last one.
    State poll(bool printed)
    {
        // Not ||: the files' sizes are taken at every poll, printed or not, so that growth from before
        // this poll is not counted again as a sign of life at the next.
        if (printed | filesGrew()) {
            m_started = true;
            m_sinceLastSign.start();
        }
        if (!m_started)
            return m_sinceLaunch.elapsed() > m_startLimitMs ? State::NotStarted : State::Starting;
        return m_sinceLastSign.elapsed() > m_idleLimitMs ? State::Idle : State::Working;
    }

private:
    bool filesGrew()
    {
        bool grew = false;
        for (qsizetype i = 0; i < m_watchedFiles.size(); ++i) {
            const qint64 size = QFileInfo(m_watchedFiles.at(i)).size();
            grew |= size != m_sizes.at(i);
            m_sizes[i] = size;
        }
        return grew;
    }

    QStringList m_watchedFiles;
    QList<qint64> m_sizes;
    qint64 m_startLimitMs;
    qint64 m_idleLimitMs;
    bool m_started = false;
    QElapsedTimer m_sinceLaunch;
    QElapsedTimer m_sinceLastSign;
};
