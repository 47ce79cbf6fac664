#pragma once

#include <QString>

// Removes `dir` once this process has ended, however it ends: a normal exit, Ctrl-C, SIGTERM, even
// SIGKILL. A small watcher process waits for the end of a pipe that only this process holds and then
// removes the folder with rm, which takes names as bytes, so that no name (not even one that is not
// UTF-8) keeps the folder. Returns false when the watcher could not be started.
bool removeWhenProcessEnds(const QString &dir);
