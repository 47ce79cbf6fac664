#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// What the command line asks for. It is understood before the application object exists, so that the
// help, the version and a rejected command line need no display and never start the update.
struct LaunchRequest
{
    enum class Action
    {
        RunUpdate,
        PrintHelp,
        PrintVersion,
        ReadJournal,
        PrintStatus,
        Retry,
        Reject
    };

    // ReadJournal and PrintStatus: the journal's path (empty: the one beside the result file), and the
    // reader's options; --since and --until read against the moment the command line was read.
    QString journalPath;
    int lastStarts = 0;
    int startNumber = 0;
    bool failedOnly = false;
    std::optional<QDateTime> since;
    std::optional<QDateTime> until;
    bool json = false;
    bool verbose = false;
    bool noColor = false;
    bool noPager = false;
    // Retry: the sections named, none for all that were given up.
    QStringList retryNames;

    Action action = Action::RunUpdate;
    bool autoMode = false;
    // For every action but RunUpdate, the text to print: the help or the version for standard output,
    // the reason for the rejection followed by the usage for standard error.
    QString message;
    // What the application object is built from: the program name and Qt's own options (-platform,
    // -display, -style and the like), each option's value as an argument of its own.
    QStringList applicationArguments;
};

// The program's file name, in the application directory as in its messages.
extern const QString kProgramName;

LaunchRequest parseCommandLine(int argc, const char *const *argv);

// What the autostart entry passes after the program's name: the update in auto mode.
QStringList autoModeArguments();

// True only for a command line that runs the update with "-r 1" (also written "-r1" or "-r=1", and
// "-R" for "-r"; the value exactly): the autostart entry passes it.
bool isAutoModeCommandLine(int argc, const char *const *argv);
