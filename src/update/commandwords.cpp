#include "commandwords.h"

#include "commandrunner.h"

namespace {

// The lines a program ends with when it fails, in the words a person reads. The runner starts every
// command the tool waits for in the C locale, so apt-get, dpkg and cp print them in English whatever the
// board's language.
QString reasonInOutput(const QByteArray &output)
{
    if (output.contains("Unable to locate package") || output.contains("has no installation candidate"))
        return CommandWords::tr("the package was not found");
    if (output.contains("No space left on device"))
        return CommandWords::tr("the camera's storage is full");
    if (output.contains("Permission denied") || output.contains("Operation not permitted"))
        return CommandWords::tr("the system refused it");
    if (output.contains("No such file or directory"))
        return CommandWords::tr("a file is missing");
    if (output.contains("Could not get lock") || output.contains("is locked by another process"))
        return CommandWords::tr("another installation was running");
    return {};
}

QString filledIn(const QString &text, const QString &subject)
{
    return text.contains(QLatin1String("%1")) ? text.arg(subject) : text;
}

} // namespace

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
    return m_doing ? filledIn(QString::fromUtf8(m_doing), m_subject) : QString();
}

QString CommandWords::reason(const CommandOutcome &outcome)
{
    if (!outcome.started)
        return tr("it could not be started");
    if (outcome.timedOut)
        return tr("it did not end within %1 s").arg(outcome.timeLimitSeconds);
    if (outcome.killedBySignal)
        return tr("it was stopped");
    const QString inOutput = reasonInOutput(outcome.outputTail);
    return inOutput.isEmpty() ? tr("error %1").arg(outcome.exitCode) : inOutput;
}
