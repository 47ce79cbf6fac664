#pragma once

#include <QString>

// One start of the tool at a time: an exclusive flock on a regular file, held until the
// process ends. The descriptor is closed in every child, so that neither the camera application nor a
// command left running keeps a later start waiting for ever.
class StartLock
{
public:
    enum class Outcome
    {
        Taken,
        Busy,       // another start holds it
        Unavailable // the file cannot be opened or locked, or is no regular file: `problem()` says why
    };

    explicit StartLock(QString path);
    ~StartLock();
    StartLock(const StartLock &) = delete;
    StartLock &operator=(const StartLock &) = delete;

    // The lock in `folder`; none (empty) without a folder, and the lock is then unavailable.
    static QString pathIn(const QString &folder);

    // Never waits: a busy lock is tried again later by the caller.
    Outcome tryTake();
    const QString &path() const { return m_path; }
    const QString &problem() const { return m_problem; }

private:
    QString m_path;
    QString m_problem;
    int m_descriptor = -1;
};
