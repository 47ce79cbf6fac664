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

} // namespace

QString CommandWords::describe(const QStringList &programAndArguments)
{
    const QStringList words = sudoWords(programAndArguments);
    const QString program = fileName(words.value(0));
    const QString last = words.value(words.size() - 1);
    if (program == QLatin1String("sync"))
        return tr("saving the changes to the camera's storage");
    if (program == QLatin1String("reboot"))
        return tr("restarting the camera");
    if (program == QLatin1String("rm"))
        return tr("removing an old start-up entry");
    if (program == QLatin1String("ln"))
        return tr("linking the library %1").arg(fileName(last));
    if (program == QLatin1String("rmmod"))
        return tr("unloading the driver %1").arg(last);
    if (program == QLatin1String("apt-get") && words.contains(QLatin1String("install")))
        return tr("installing the system package %1")
            .arg(words.value(words.indexOf(QLatin1String("install")) + 1));
    if (program == QLatin1String("apt") && words.contains(QLatin1String("purge")))
        return tr("removing the old kernel");
    if (program == QLatin1String("dpkg") && words.contains(QLatin1String("--configure")))
        return tr("completing an interrupted installation of system packages");
    if (program == QLatin1String("dpkg"))
        return tr("installing the new kernel");
    if (program == QLatin1String("cp") && words.size() >= 3) {
        const QString copied = fileName(words.at(words.size() - 2));
        if (last.startsWith(Steps::kSystemLibraryDir))
            return tr("copying the library %1").arg(copied);
        if (last.startsWith(QLatin1String("/opt/")) || last.startsWith(QLatin1String("/usr/local/bin/")))
            return tr("copying the driver %1").arg(copied);
        if (last.startsWith(QLatin1String("/etc/.")))
            return tr("copying the system setting file %1").arg(copied);
        if (last.startsWith(QLatin1String("/etc/xdg/")) || last.startsWith(QLatin1String("/usr/share/")))
            return tr("copying the start-up entry %1").arg(copied);
        return tr("copying %1").arg(copied);
    }
    return tr("running %1").arg(program);
}
