// Preloaded into the test programs when they run under the user-mode emulator, and nowhere else.
//
// Qt starts child processes with clone(CLONE_PIDFD) once a waitid(P_PIDFD, ...) probe, made through
// syscall(), stops short of EBADF only for want of a real descriptor. The emulator of Debian 12 passes that
// probe through to the kernel but rejects the clone flag, so every QProcess start would fail with "fork
// failure". Answering the probe with ENOSYS sends Qt down its plain fork path, which the emulator runs.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <linux/wait.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/syscall.h>

// The emulator hands this variable to the emulated program only. Its children are host programs (the shell,
// the fake sudo) whose loader would complain about an aarch64 library, or further emulated programs, which
// get the preload again from their own emulator command line.
__attribute__((constructor)) static void keepPreloadFromChildren(void)
{
    unsetenv("LD_PRELOAD");
}

long syscall(long number, ...)
{
    // Like the C library's own syscall(), take the six argument registers whatever the call passed.
    va_list list;
    va_start(list, number);
    long arguments[6];
    for (int i = 0; i < 6; ++i)
        arguments[i] = va_arg(list, long);
    va_end(list);

    if (number == SYS_waitid && (int)arguments[0] == P_PIDFD) {
        errno = ENOSYS;
        return -1;
    }

    static long (*next)(long, ...);
    if (!next)
        next = (long (*)(long, ...))dlsym(RTLD_NEXT, "syscall");
    return next(number, arguments[0], arguments[1], arguments[2], arguments[3], arguments[4], arguments[5]);
}
