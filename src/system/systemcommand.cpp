/*
 * Passes commands to CommandRunner and hands its outcomes back. syncDisks flushes the journal
 * once, before the first sync, and drops the outcomes of its syncs.
 */
#include "systemcommand.h"

#include "journal.h"

namespace SystemCommand {

namespace {
const QString kSudo = QStringLiteral("sudo");
}

CommandOutcome runShellLine(const QString &commandLine)
{
    return CommandRunner::runShellLine(commandLine);
}

CommandOutcome runSudo(const QStringList &arguments)
{
    return CommandRunner::run(QStringList{kSudo} + arguments);
}

void syncDisks(int times)
{
    Journal::flushToDisk();
    for (int i = 0; i < times; ++i)
        runShellLine(QStringLiteral("sudo sync"));
}

} // namespace SystemCommand
