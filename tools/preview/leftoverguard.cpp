#include "leftoverguard.h"

#include <QFile>
#include <QStandardPaths>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// Commands still running in the folder when their caller ended are killed with it, yet may take a moment
// to go; the removal is tried again meanwhile.
constexpr int kRemovalTries = 100;
constexpr long kRetryPauseNs = 100L * 1000 * 1000;

// Runs in the watcher, a child forked from a process that may have threads: only calls that are safe
// after fork, on buffers made before it.
[[noreturn]] void watch(int endOfCaller, const char *rm, const char *dir)
{
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        ::signal(signalNumber, SIG_IGN);
    // Whoever reads the preview's output sees its end when the preview ends, not when the watcher does.
    const int null = ::open("/dev/null", O_RDWR);
    for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        ::dup2(null, stream);
    char byte;
    while (::read(endOfCaller, &byte, 1) != 0) {
    }
    struct stat status;
    for (int attempt = 0; attempt < kRemovalTries && ::lstat(dir, &status) == 0; ++attempt) {
        const pid_t remover = ::fork();
        if (remover == 0) {
            char *const arguments[] = {const_cast<char *>("rm"), const_cast<char *>("-rf"),
                                       const_cast<char *>("--"), const_cast<char *>(dir), nullptr};
            ::execv(rm, arguments);
            ::_exit(127);
        }
        if (remover > 0)
            ::waitpid(remover, nullptr, 0);
        const timespec pause{0, kRetryPauseNs};
        ::nanosleep(&pause, nullptr);
    }
    ::_exit(0);
}

} // namespace

bool removeWhenProcessEnds(const QString &dir)
{
    const QByteArray rm = QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("rm")));
    const QByteArray path = QFile::encodeName(dir);
    int ends[2];
    if (rm.isEmpty() || ::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    const pid_t watcher = ::fork();
    if (watcher == 0) {
        ::close(ends[1]);
        watch(ends[0], rm.constData(), path.constData());
    }
    ::close(ends[0]);
    // ends[1] stays open, close-on-exec, for as long as this process lives: no command it starts holds it.
    return watcher > 0;
}
