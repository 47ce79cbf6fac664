#pragma once

#include "commandrunner.h"

#include <QString>
#include <QStringList>

// The ways the tool changes the system, as routes over the command runner. Everything privileged goes
// through sudo, which must not ask for a password.
namespace SystemCommand {

// Runs a fixed command line through the system shell and waits for it. Only for literal lines with no
// path or name that comes from outside the program.
CommandOutcome runShellLine(const QString &commandLine);

// Runs sudo with `arguments`, each handed over as one argument that no shell sees, and waits for it.
CommandOutcome runSudo(const QStringList &arguments);

// Runs "sudo sync" `times` times in a row, after putting the journal on the disk: the syncs come before
// the moments a power cut or a reboot is most likely.
void syncDisks(int times);

} // namespace SystemCommand
