#include "commandwords.h"

#include "commandrunner.h"
#include "steps.h"

#include <QFileInfo>
#include <QProcess>

#include <iterator>

namespace {

// The words of the command after sudo; a shell line is split as the shell would.
QStringList sudoWords(const QStringList &programAndArguments)
{
    QStringList words = programAndArguments;
    const QStringList shell = CommandRunner::shellCommand(QString());
    if (words.size() == 3 && words.at(0) == shell.at(0) && words.at(1) == shell.at(1))
        words = QProcess::splitCommand(words.at(2));
    if (words.value(0) == QLatin1String("sudo"))
        words.removeFirst();
    return words;
}

QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

enum class Kind
{
    Sync,
    Reboot,
    RemoveEntry,
    LinkLibrary,
    UnloadDriver,
    InstallPackage,
    RemoveKernel,
    CompleteDpkg,
    InstallKernel,
    CopyLibrary,
    CopyDriver,
    CopySetting,
    CopyEntry,
    Copy,
    Other
};

struct Classified
{
    Kind kind = Kind::Other;
    QString subject; // the package, file or program the command is about
};

Classified classify(const QStringList &programAndArguments)
{
    const QStringList words = sudoWords(programAndArguments);
    const QString program = fileName(words.value(0));
    const QString last = words.value(words.size() - 1);
    if (program == QLatin1String("sync"))
        return {Kind::Sync, {}};
    if (program == QLatin1String("reboot"))
        return {Kind::Reboot, {}};
    if (program == QLatin1String("rm"))
        return {Kind::RemoveEntry, {}};
    if (program == QLatin1String("ln"))
        return {Kind::LinkLibrary, fileName(last)};
    if (program == QLatin1String("rmmod"))
        return {Kind::UnloadDriver, last};
    if (program == QLatin1String("apt-get") && words.contains(QLatin1String("install")))
        return {Kind::InstallPackage, words.value(words.indexOf(QLatin1String("install")) + 1)};
    if (program == QLatin1String("apt") && words.contains(QLatin1String("purge")))
        return {Kind::RemoveKernel, {}};
    if (program == QLatin1String("dpkg") && words.contains(QLatin1String("--configure")))
        return {Kind::CompleteDpkg, {}};
    if (program == QLatin1String("dpkg"))
        return {Kind::InstallKernel, {}};
    if (program == QLatin1String("cp") && words.size() >= 3) {
        const QString copied = fileName(words.at(words.size() - 2));
        if (last.startsWith(Steps::kSystemLibraryDir))
            return {Kind::CopyLibrary, copied};
        if (last.startsWith(QLatin1String("/opt/")) || last.startsWith(QLatin1String("/usr/local/bin/")))
            return {Kind::CopyDriver, copied};
        if (last.startsWith(QLatin1String("/etc/.")))
            return {Kind::CopySetting, copied};
        if (last.startsWith(QLatin1String("/etc/xdg/")) || last.startsWith(QLatin1String("/usr/share/")))
            return {Kind::CopyEntry, copied};
        return {Kind::Copy, copied};
    }
    return {Kind::Other, program};
}

// The lines a program ends with when it fails, in the words a person reads. apt-get and cp print in
// English whatever the board's language, as the tool starts them.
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

struct Phrases
{
    const char *doing;
    const char *failed;
};

// What each kind of command does and what did not happen when it failed, in the order of Kind.
const Phrases kPhrases[] = {
    {QT_TRANSLATE_NOOP("CommandWords", "saving the changes to the camera's storage"),
     QT_TRANSLATE_NOOP("CommandWords", "the changes could not be saved to the camera's storage")},
    {QT_TRANSLATE_NOOP("CommandWords", "restarting the camera"),
     QT_TRANSLATE_NOOP("CommandWords", "the camera could not be restarted")},
    {QT_TRANSLATE_NOOP("CommandWords", "removing an old start-up entry"),
     QT_TRANSLATE_NOOP("CommandWords", "an old start-up entry could not be removed")},
    {QT_TRANSLATE_NOOP("CommandWords", "linking the library %1"),
     QT_TRANSLATE_NOOP("CommandWords", "the library %1 could not be linked")},
    {QT_TRANSLATE_NOOP("CommandWords", "unloading the driver %1"),
     QT_TRANSLATE_NOOP("CommandWords", "the driver %1 could not be unloaded")},
    {QT_TRANSLATE_NOOP("CommandWords", "installing the system package %1"),
     QT_TRANSLATE_NOOP("CommandWords", "%1 could not be installed")},
    {QT_TRANSLATE_NOOP("CommandWords", "removing the old kernel"),
     QT_TRANSLATE_NOOP("CommandWords", "the old kernel could not be removed")},
    {QT_TRANSLATE_NOOP("CommandWords", "completing an interrupted installation of system packages"),
     QT_TRANSLATE_NOOP("CommandWords",
                       "an interrupted installation of system packages could not be completed")},
    {QT_TRANSLATE_NOOP("CommandWords", "installing the new kernel"),
     QT_TRANSLATE_NOOP("CommandWords", "the new kernel could not be installed")},
    {QT_TRANSLATE_NOOP("CommandWords", "copying the library %1"),
     QT_TRANSLATE_NOOP("CommandWords", "the library %1 could not be copied")},
    {QT_TRANSLATE_NOOP("CommandWords", "copying the driver %1"),
     QT_TRANSLATE_NOOP("CommandWords", "the driver %1 could not be copied")},
    {QT_TRANSLATE_NOOP("CommandWords", "copying the system setting file %1"),
     QT_TRANSLATE_NOOP("CommandWords", "the system setting file %1 could not be copied")},
    {QT_TRANSLATE_NOOP("CommandWords", "copying the start-up entry %1"),
     QT_TRANSLATE_NOOP("CommandWords", "the start-up entry %1 could not be copied")},
    {QT_TRANSLATE_NOOP("CommandWords", "copying %1"),
     QT_TRANSLATE_NOOP("CommandWords", "%1 could not be copied")},
    {QT_TRANSLATE_NOOP("CommandWords", "running %1"),
     QT_TRANSLATE_NOOP("CommandWords", "%1 did not succeed")},
};
static_assert(std::size(kPhrases) == std::size_t(Kind::Other) + 1, "a phrase for each kind of command");

QString phrase(const char *text, const QString &subject)
{
    const QString translated = CommandWords::tr(text);
    return translated.contains(QLatin1String("%1")) ? translated.arg(subject) : translated;
}

} // namespace

QString CommandWords::describe(const QStringList &programAndArguments)
{
    const Classified command = classify(programAndArguments);
    return phrase(kPhrases[int(command.kind)].doing, command.subject);
}

QString CommandWords::failure(const QStringList &programAndArguments)
{
    const Classified command = classify(programAndArguments);
    return phrase(kPhrases[int(command.kind)].failed, command.subject);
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
