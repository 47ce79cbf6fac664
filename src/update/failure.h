#pragma once

#include "commandwords.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

struct CommandOutcome;

// Something the work needed did not happen, as the update reports it. The journal and the result file keep
// the engineer's line; a window says it in words from the facts: for a failed command what did not happen
// and why, for a refused file or a missing condition the words the update gives for what follows the
// step's name.
struct Failure
{
    Q_DECLARE_TR_FUNCTIONS(Failure)

public:
    enum class Kind
    {
        Command,   // a command did not succeed
        Refusal,   // a file or folder of the payload was not handed to a command
        Condition, // what the work needs was not there: a folder, room, a free dpkg, a package
    };

    Kind kind = Kind::Condition;
    // "Failed: sudo apt-get -y install avahi-daemon (exit 100)", "Refused: not a regular file: /a/Lib/x".
    QString line;
    // A refusal's or a condition's words after the step's name: "the Lib folder is missing: /a/Lib".
    QString detail;
    // A command's: what it does, and why it failed as far as its status and its last output tell.
    CommandWords words;
    CommandWords::Reason reason;

    // "Failed: DETAIL": `detail` is marked for translation in the context "Failure" (QT_TRANSLATE_NOOP) and
    // its %1, %2 are filled with `arguments` (paths, names). The line keeps it in English, as the engineer
    // reads every line of the journal; the window shows it in the board's language.
    static Failure failed(Kind kind, const char *detail, const QStringList &arguments = {});
    // The same with `detail` already in the board's language, and the line's word with it.
    static Failure failedInWords(Kind kind, const QString &detail);
    // "Refused: WHAT": a payload file or folder that no command is handed; `what` as `detail` above.
    static Failure refused(const char *what, const QStringList &arguments);
    // A line that says it all, shown whole after the step's name.
    static Failure saying(Kind kind, const QString &line);
    // "Failed: COMMAND (STATUS)", or `line` where the command is better named otherwise.
    static Failure ofCommand(const CommandWords &words, const CommandOutcome &outcome,
                             const QString &line = QString());
};
