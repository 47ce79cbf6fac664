#include "commandwords.h"

#include "commandrunner.h"
#include "steps.h"

#include <QFileInfo>
#include <QProcess>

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

} // namespace

QString CommandWords::describe(const QStringList &programAndArguments)
{
    const Classified command = classify(programAndArguments);
    switch (command.kind) {
    case Kind::Sync:
        return tr("saving the changes to the camera's storage");
    case Kind::Reboot:
        return tr("restarting the camera");
    case Kind::RemoveEntry:
        return tr("removing an old start-up entry");
    case Kind::LinkLibrary:
        return tr("linking the library %1").arg(command.subject);
    case Kind::UnloadDriver:
        return tr("unloading the driver %1").arg(command.subject);
    case Kind::InstallPackage:
        return tr("installing the system package %1").arg(command.subject);
    case Kind::RemoveKernel:
        return tr("removing the old kernel");
    case Kind::CompleteDpkg:
        return tr("completing an interrupted installation of system packages");
    case Kind::InstallKernel:
        return tr("installing the new kernel");
    case Kind::CopyLibrary:
        return tr("copying the library %1").arg(command.subject);
    case Kind::CopyDriver:
        return tr("copying the driver %1").arg(command.subject);
    case Kind::CopySetting:
        return tr("copying the system setting file %1").arg(command.subject);
    case Kind::CopyEntry:
        return tr("copying the start-up entry %1").arg(command.subject);
    case Kind::Copy:
        return tr("copying %1").arg(command.subject);
    case Kind::Other:
        break;
    }
    return tr("running %1").arg(command.subject);
}

QString CommandWords::failure(const QStringList &programAndArguments)
{
    const Classified command = classify(programAndArguments);
    switch (command.kind) {
    case Kind::Sync:
        return tr("the changes could not be saved to the camera's storage");
    case Kind::Reboot:
        return tr("the camera could not be restarted");
    case Kind::RemoveEntry:
        return tr("an old start-up entry could not be removed");
    case Kind::LinkLibrary:
        return tr("the library %1 could not be linked").arg(command.subject);
    case Kind::UnloadDriver:
        return tr("the driver %1 could not be unloaded").arg(command.subject);
    case Kind::InstallPackage:
        return tr("%1 could not be installed").arg(command.subject);
    case Kind::RemoveKernel:
        return tr("the old kernel could not be removed");
    case Kind::CompleteDpkg:
        return tr("an interrupted installation of system packages could not be completed");
    case Kind::InstallKernel:
        return tr("the new kernel could not be installed");
    case Kind::CopyLibrary:
        return tr("the library %1 could not be copied").arg(command.subject);
    case Kind::CopyDriver:
        return tr("the driver %1 could not be copied").arg(command.subject);
    case Kind::CopySetting:
        return tr("the system setting file %1 could not be copied").arg(command.subject);
    case Kind::CopyEntry:
        return tr("the start-up entry %1 could not be copied").arg(command.subject);
    case Kind::Copy:
        return tr("%1 could not be copied").arg(command.subject);
    case Kind::Other:
        break;
    }
    return tr("%1 did not succeed").arg(command.subject);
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

