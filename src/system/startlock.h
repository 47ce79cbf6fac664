#pragma once

#include "lockcheck.h"

#include <QString>

// One start of the tool at a time: an exclusive flock on a regular file of this user, held until the
// process ends. The descriptor is closed in every child, so that neither the camera application nor a
// command left running keeps a later start waiting for ever.
class StartLock
{
public:
    enum class Outcome
    {
        Taken,
        Busy,       // another start holds it
        Unavailable // the file cannot be opened or locked, is no regular file or another user's: `check()`
    };

    explicit StartLock(QString path);
    ~StartLock();
    StartLock(const StartLock &) = delete;
    StartLock &operator=(const StartLock &) = delete;

    // The lock in `folder`.
    static QString pathIn(const QString &folder);

    // Never waits: a busy lock is tried again later by the caller.
    Outcome tryTake();
    const QString &path() const { return m_path; }
    // Why the lock is unavailable.
    const LockCheck &check() const { return m_check; }

private:
    QString m_path;
    LockCheck m_check;
    int m_descriptor = -1;
};
