#pragma once

#include <fcntl.h>
#include <unistd.h>

// The package inspection echoes dpkg-deb's output to standard error, as the tool does for every command
// it runs; the preview reports what it found instead, so that output is put aside while it inspects. Only
// the main thread puts it aside, before any board runs beside it.
class StandardErrorPutAside
{
public:
    StandardErrorPutAside() : m_saved(::dup(STDERR_FILENO))
    {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    ~StandardErrorPutAside()
    {
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    StandardErrorPutAside(const StandardErrorPutAside &) = delete;
    StandardErrorPutAside &operator=(const StandardErrorPutAside &) = delete;

private:
    const int m_saved;
};
