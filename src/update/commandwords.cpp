/*
 * Builds the phrases that describe a command and its failure from string literals kept
 * untranslated beside a subject such as a file name. The factories pick a pair of literals;
 * doing() and notDone() look up the translation and fill in the subject at each call, and
 * reasonOf() turns a CommandOutcome into a Reason whose text() works the same way. The literals
 * are marked for the CommandWords context, the one tr() searches, so a phrase marked under another
 * context would not be found translated.
 */
#include "commandwords.h"

#include "commandrunner.h"

namespace {

// The lines a program ends with when it fails, in the words a person reads. The runner starts every
// command the tool waits for in the C locale, so apt-get, dpkg and cp print them in English whatever the
// board's language.
const char *reasonInOutput(const QByteArray &output)
{
    // The first match wins down this list: output with both "Permission denied" and "No such file
    // or directory" is told as a refusal, not as a missing file.
    if (output.contains("Unable to locate package") || output.contains("has no installation candidate"))
        return QT_TRANSLATE_NOOP("CommandWords", "the package was not found");
    if (output.contains("No space left on device"))
        return QT_TRANSLATE_NOOP("CommandWords", "the camera's storage is full");
    if (output.contains("Permission denied") || output.contains("Operation not permitted"))
        return QT_TRANSLATE_NOOP("CommandWords", "the system refused it");
    if (output.contains("No such file or directory"))
        return QT_TRANSLATE_NOOP("CommandWords", "a file is missing");
    if (output.contains("Could not get lock") || output.contains("is locked by another process"))
        return QT_TRANSLATE_NOOP("CommandWords", "another installation was running");
    // Null sends reasonOf() on to the exit status.
    return nullptr;
}

QString filledIn(const QString &text, const QString &subject)
{
    // The test looks at the text after translation. arg() logs a warning when there is no %1 to
    // replace, so phrases without a subject, and translations that leave it out, are returned as
    // they are.
    return text.contains(QLatin1String("%1")) ? text.arg(subject) : text;
}

} // namespace

// Keeps both pointers without copying the text, so they must point to string literals or other
// storage that outlives the object.
CommandWords::CommandWords(const char *doing, const char *notDone, const QString &subject)
    : m_doing(doing), m_notDone(notDone), m_subject(subject)
{
}

CommandWords CommandWords::sync()
{
    return {QT_TRANSLATE_NOOP("CommandWords", "saving the changes to the camera's storage"),
            QT_TRANSLATE_NOOP("CommandWords", "the changes could not be saved to the camera's storage")};
}

CommandWords CommandWords::reboot()
{
    return {QT_TRANSLATE_NOOP("CommandWords", "restarting the camera"),
            QT_TRANSLATE_NOOP("CommandWords", "the camera could not be restarted")};
}

CommandWords CommandWords::removeOldEntry()
{
    return {QT_TRANSLATE_NOOP("CommandWords", "removing an old start-up entry"),
            QT_TRANSLATE_NOOP("CommandWords", "an old start-up entry could not be removed")};
}

CommandWords CommandWords::linkLibrary(const QString &linkName)
{
    // The name stays out of the literal, so one translation serves every library and may place %1
    // wherever its grammar wants it.
    return {QT_TRANSLATE_NOOP("CommandWords", "linking the library %1"),
            QT_TRANSLATE_NOOP("CommandWords", "the library %1 could not be linked"), linkName};
}

CommandWords CommandWords::unloadDriver(const QString &moduleName)
{
    return {QT_TRANSLATE_NOOP("CommandWords", "unloading the driver %1"),
            QT_TRANSLATE_NOOP("CommandWords", "the driver %1 could not be unloaded"), moduleName};
}

CommandWords CommandWords::installPackage(const QString &package)
{
    return {QT_TRANSLATE_NOOP("CommandWords", "installing the system package %1"),
            QT_TRANSLATE_NOOP("CommandWords", "%1 could not be installed"), package};
}

CommandWords CommandWords::completeDpkg()
{
    return {QT_TRANSLATE_NOOP("CommandWords", "completing an interrupted installation of system packages"),
            QT_TRANSLATE_NOOP("CommandWords",
                              "an interrupted installation of system packages could not be completed")};
}

CommandWords CommandWords::installKernel()
{
    return {QT_TRANSLATE_NOOP("CommandWords", "installing the new kernel"),
            QT_TRANSLATE_NOOP("CommandWords", "the new kernel could not be installed")};
}

CommandWords CommandWords::copyLibrary(const QString &fileName)
{
    return {QT_TRANSLATE_NOOP("CommandWords", "copying the library %1"),
            QT_TRANSLATE_NOOP("CommandWords", "the library %1 could not be copied"), fileName};
}

CommandWords CommandWords::copyDriver(const QString &fileName)
{
    return {QT_TRANSLATE_NOOP("CommandWords", "copying the driver %1"),
            QT_TRANSLATE_NOOP("CommandWords", "the driver %1 could not be copied"), fileName};
}

CommandWords CommandWords::copySetting(const QString &fileName)
{
    return {QT_TRANSLATE_NOOP("CommandWords", "copying the system setting file %1"),
            QT_TRANSLATE_NOOP("CommandWords", "the system setting file %1 could not be copied"), fileName};
}

CommandWords CommandWords::copyEntry(const QString &fileName)
{
    return {QT_TRANSLATE_NOOP("CommandWords", "copying the start-up entry %1"),
            QT_TRANSLATE_NOOP("CommandWords", "the start-up entry %1 could not be copied"), fileName};
}

CommandWords CommandWords::copyFile(const QString &fileName)
{
    return {QT_TRANSLATE_NOOP("CommandWords", "copying %1"),
            QT_TRANSLATE_NOOP("CommandWords", "%1 could not be copied"), fileName};
}

CommandWords CommandWords::runProgram(const QString &program)
{
    // "did not succeed" fits a program that never started as well as one that ended with an error;
    // reasonOf() tells the two apart.
    return {QT_TRANSLATE_NOOP("CommandWords", "running %1"),
            QT_TRANSLATE_NOOP("CommandWords", "%1 did not succeed"), program};
}

QString CommandWords::doing() const
{
    return m_doing ? filledIn(tr(m_doing), m_subject) : QString();
}

QString CommandWords::notDone() const
{
    return m_notDone ? filledIn(tr(m_notDone), m_subject) : QString();
}

QString CommandWords::doingUntranslated() const
{
    // The literal that tr() uses as its lookup key is itself the English text, so it is only
    // decoded here.
    return m_doing ? filledIn(QString::fromUtf8(m_doing), m_subject) : QString();
}

// Meant for a command that failed: status 0 with no known phrase in the output would read "error
// 0". The order matters, since the exit code is used only when nothing before it explains the
// failure, and a command marked both timed out and killed is told as timed out.
CommandWords::Reason CommandWords::reasonOf(const CommandOutcome &outcome)
{
    if (!outcome.started)
        return {QT_TR_NOOP("it could not be started")};
    if (outcome.timedOut)
        return {QT_TR_NOOP("it did not end within %1 s"), QString::number(outcome.timeLimitSeconds)};
    if (outcome.killedBySignal)
        return {QT_TR_NOOP("it was stopped")};
    // A known phrase goes before the number: status 1 with "No space left on device" in the tail
    // gives the full storage as the reason, not "error 1".
    if (const char *inOutput = reasonInOutput(outcome.outputTail))
        return {inOutput};
    return {QT_TR_NOOP("error %1"), QString::number(outcome.exitCode)};
}

QString CommandWords::Reason::text() const
{
    // Reason declares no tr() of its own; the outer class's keeps the lookup in the context its
    // literals are marked for.
    return m_text ? filledIn(CommandWords::tr(m_text), m_argument) : QString();
}
