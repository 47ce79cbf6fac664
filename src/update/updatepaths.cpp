/*
 * Picks a system folder, the environment's value before the built-in one.
 */
#include "updatepaths.h"

QString UpdatePaths::systemPath(const char *variable, const QString &fallback)
{
    const QString path = qEnvironmentVariable(variable);
    return path.isEmpty() ? fallback : path;
}
