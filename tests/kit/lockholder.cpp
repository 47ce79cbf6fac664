/*
 * Forks a child that takes the lock and reports the outcome through a pipe, so the constructor
 * returns only once the attempt is settled.
 */
#include "lockholder.h"

#include <QFile>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

LockHolder::LockHolder(const QString &path, bool recordLock, int seconds)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return;
    const QByteArray file = QFile::encodeName(path);
    // A process never conflicts with its own record locks, so the lock needs another process to
    // own it.
    m_pid = ::fork();
    if (m_pid == 0) {
        const int fd = ::open(file.constData(), O_RDWR | O_CREAT, 0644);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // Both calls fail at once on a taken lock, so the answer is '0' rather than a hang.
        const bool locked =
            fd >= 0 && (recordLock ? ::fcntl(fd, F_SETLK, &lock) == 0 : ::flock(fd, LOCK_EX | LOCK_NB) == 0);
        const char answer = locked ? '1' : '0';
        if (::write(ready[1], &answer, 1) != 1)
            ::_exit(1);
        if (seconds > 0)
            ::sleep(unsigned(seconds));
        else
            ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char answer = '0';
    m_locked = m_pid > 0 && ::read(ready[0], &answer, 1) == 1 && answer == '1';
    ::close(ready[0]);
}

LockHolder::~LockHolder()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
}
