#pragma once

#include <QCoreApplication>
#include <QString>

struct CommandOutcome;

// What a command of the update does, in words for the person in front of the camera rather than for
// the engineer ("copying the library libmpp.so", not "sudo cp -rf ..."). A command is given its words
// where it is built; they are translated when they are read, so that they follow the language installed.
// The log view keeps the commands' own lines; these words go in the line that says what runs now.
class CommandWords
{
    Q_DECLARE_TR_FUNCTIONS(CommandWords)

public:
    // No words: a command built without them says nothing of itself.
    CommandWords() = default;

    static CommandWords sync();
    static CommandWords reboot();
    static CommandWords removeOldEntry();
    static CommandWords linkLibrary(const QString &linkName);
    static CommandWords unloadDriver(const QString &moduleName);
    static CommandWords installPackage(const QString &package);
    static CommandWords completeDpkg();
    static CommandWords installKernel();
    static CommandWords copyLibrary(const QString &fileName);
    static CommandWords copyDriver(const QString &fileName);
    static CommandWords copySetting(const QString &fileName);
    static CommandWords copyEntry(const QString &fileName);
    static CommandWords copyFile(const QString &fileName);
    // A program that no other words fit, by its name.
    static CommandWords runProgram(const QString &program);

    // What runs now: "copying the library libmpp.so".
    QString doing() const;
    // What did not happen when the command failed: "avahi-daemon could not be installed".
    QString notDone() const;
    // What runs, in the words the journal keeps whatever the board's language.
    QString doingUntranslated() const;

    // Why a command failed, as far as its status and its last output tell: "the package was not found",
    // "error 100"; translated when it is read.
    class Reason
    {
    public:
        Reason() = default;
        QString text() const;

    private:
        friend class CommandWords;
        Reason(const char *text, const QString &argument = {}) : m_text(text), m_argument(argument) {}

        const char *m_text = nullptr;
        QString m_argument;
    };
    static Reason reasonOf(const CommandOutcome &outcome);

private:
    CommandWords(const char *doing, const char *notDone, const QString &subject = {});

    const char *m_doing = nullptr;
    const char *m_notDone = nullptr;
    QString m_subject; // the package, file or program the command is about
};
