#include "startlock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

StartLock::StartLock(QString path) : m_path(std::move(path)) {}

StartLock::~StartLock()
{
    // Closing the descriptor gives up the lock.
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

QString StartLock::pathIn(const QString &folder)
{
    return folder + QStringLiteral("/update_check.lock");
}

StartLock::Outcome StartLock::tryTake()
{
    if (m_descriptor < 0) {
        // O_NOFOLLOW: a link planted at the path must not make the tool create or lock another file.
        // O_NONBLOCK: a FIFO opens at once, and is then refused.
        m_descriptor = ::open(QFile::encodeName(m_path).constData(),
                              O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
        m_check = m_descriptor < 0 ? LockCheck::openFailed(m_path, errno)
                                   : LockCheck::openedFile(m_path, m_descriptor);
        if (!m_check.passed()) {
            if (m_descriptor >= 0)
                ::close(m_descriptor);
            m_descriptor = -1;
            return Outcome::Unavailable;
        }
    }
    if (::flock(m_descriptor, LOCK_EX | LOCK_NB) == 0)
        return Outcome::Taken;
    if (errno == EWOULDBLOCK)
        return Outcome::Busy;
    m_check = LockCheck::cannotOpen(m_path, errno);
    return Outcome::Unavailable;
}
