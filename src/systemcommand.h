#pragma once

#include <QString>
#include <QStringList>

// The ways the tool changes the system. Everything privileged goes through sudo, which must not ask for
// a password. Exit statuses are deliberately not reported: the flows carry on whatever a command did.
namespace SystemCommand {

// Runs a fixed command line through the system shell and waits for it. Only for literal lines with no
// path or name that comes from outside the program.
void runShellLine(const QString &commandLine);

// Runs sudo with `arguments`, each handed over as one argument that no shell sees, and waits for it. The
// child's standard input is the null device, so a command that asks a question reads end-of-file instead
// of leaving the board waiting for an answer nobody can give.
void runSudo(const QStringList &arguments);

// Starts sudo with `arguments` in the background and does not wait.
void startSudoDetached(const QStringList &arguments);

// Runs "sudo sync" `times` times in a row.
void syncDisks(int times);

} // namespace SystemCommand
