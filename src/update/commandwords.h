#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

struct CommandOutcome;

// What a command of the update does, in words for the person in front of the camera rather than for
// the engineer ("copying the library libmpp.so", not "sudo cp -rf ..."). The log view keeps the
// commands' own lines; these words go in the line that says what runs now.
class CommandWords
{
    Q_DECLARE_TR_FUNCTIONS(CommandWords)

public:
    // The program first, then its arguments, as the runner starts it; a fixed shell line is read too.
    static QString describe(const QStringList &programAndArguments);
    // What did not happen when the command failed: "avahi-daemon could not be installed".
    static QString failure(const QStringList &programAndArguments);
    // Why, as far as its status and its last output tell: "the package was not found", "error 100".
    static QString reason(const CommandOutcome &outcome);
};
