/*
 * Lets one process at a time hold an flock on a file, without waiting. tryTake() opens and checks
 * the file on its first call, keeps the descriptor across busy results, and later calls only retry
 * the lock. The file is never deleted here.
 */
#include "startlock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
    // Without this test an empty folder would give /update_check.lock, in the root folder.
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/update_check.lock");
}

StartLock::Outcome StartLock::tryTake()
{
    if (m_path.isEmpty()) {
        m_problem = QStringLiteral("no folder where the tool can create it");
        return Outcome::Unavailable;
    }
    if (m_descriptor < 0) {
        // O_NOFOLLOW: a link planted at the path must not make the tool create or lock another file.
        // O_NONBLOCK: a FIFO opens at once, and is then refused.
        m_descriptor = ::open(QFile::encodeName(m_path).constData(),
                              O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
        if (m_descriptor < 0) {
            m_problem = qt_error_string(errno);
            return Outcome::Unavailable;
        }
        struct stat status = {};
        if (::fstat(m_descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
            m_problem = QStringLiteral("not a regular file");
            ::close(m_descriptor);
            // Reset so that the next call opens the path afresh and the destructor does not close
            // it twice.
            m_descriptor = -1;
            return Outcome::Unavailable;
        }
    }
    if (::flock(m_descriptor, LOCK_EX | LOCK_NB) == 0)
        return Outcome::Taken;
    if (errno == EWOULDBLOCK)
        return Outcome::Busy;
    m_problem = qt_error_string(errno);
    return Outcome::Unavailable;
}
