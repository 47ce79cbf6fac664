#pragma once

#include "statefile.h"

#include <QCoreApplication>
#include <QString>

class JobRunner;
struct UpdatePaths;

// What a start makes sure of before it changes anything: state files that can be read and written, and
// room for their records. Each refusal is said and journaled; the start then hands over without work.
class StateFileChecks
{
    Q_DECLARE_TR_FUNCTIONS(StateFileChecks)

public:
    StateFileChecks(JobRunner &runner, const UpdatePaths &paths);

    // Whether the file is there, whole or not.
    static bool isPresent(const StateFile::Reading &reading);
    // The result file as `reading` found it can be used and written, with room for the records beside it.
    bool resultFileAllowsWork(const StateFile::Reading &reading);
    bool isUsable(const QString &path, const StateFile::Reading &reading);
    bool canRecordProgress(const QString &path);
    bool roomForRecords();
    bool configKeptBeforeRewrite();
    void removeTemporariesLeftByAPowerCut();

private:
    JobRunner &m_runner;
    const UpdatePaths &m_paths;
};
