#pragma once

#include <QString>

#include <sys/types.h>

// A lock held by a process of its own, as another installer holds dpkg's lock (a record lock) or root's
// flock holds the run lock (a flock): for `seconds`, or, with 0, until the holder is destroyed.
class LockHolder
{
public:
    LockHolder(const QString &path, bool recordLock, int seconds = 0);
    ~LockHolder();
    LockHolder(const LockHolder &) = delete;
    LockHolder &operator=(const LockHolder &) = delete;

    bool locked() const { return m_locked; }

private:
    pid_t m_pid = -1;
    bool m_locked = false;
};
