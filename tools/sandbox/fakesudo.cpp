// Stands in for sudo on the simulated device. It records every call, keeping the argument boundaries, and
// does what the rules file tells it for a matching command: print, sleep, exit with a status or die by a
// signal, or end the tool that called it as a reboot would. It never runs the command it was given, except
// a rule's "perform" inside the sandbox, where everything outside the device's own folder is read-only.

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/types.h>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

QStringList argumentsOf(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

void record(const QStringList &arguments)
{
    const QByteArray logPath = qgetenv("FAKE_SUDO_LOG");
    if (logPath.isEmpty())
        return;
    // One write() of one line on an O_APPEND descriptor: calls from several processes never interleave.
    const QByteArray line =
        QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact) + '\n';
    const int fd = ::open(logPath.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const ssize_t written = ::write(fd, line.constData(), size_t(line.size()));
    Q_UNUSED(written);
    ::close(fd);
}

// This call's number among all calls in the log, counting from 1; it has been recorded already.
int callNumber()
{
    QFile log(QString::fromLocal8Bit(qgetenv("FAKE_SUDO_LOG")));
    return log.open(QIODevice::ReadOnly) ? int(log.readAll().count('\n')) : 0;
}

bool isPrefixOf(const QJsonArray &pattern, const QStringList &arguments)
{
    if (pattern.size() > arguments.size())
        return false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern.at(i).toString() != arguments.at(i))
            return false;
    }
    return true;
}

// A rule with "onCall" applies only to that call, counted across every run that shares the log: a power
// cut at one moment of a whole update.
bool appliesTo(const QJsonObject &rule, const QStringList &arguments)
{
    if (rule.contains(QStringLiteral("onCall")) && rule.value(QStringLiteral("onCall")).toInt() != callNumber())
        return false;
    return isPrefixOf(rule.value(QStringLiteral("match")).toArray(), arguments);
}

QJsonObject matchingRule(const QStringList &arguments)
{
    QFile file(QString::fromLocal8Bit(qgetenv("FAKE_SUDO_RULES")));
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    const QJsonArray rules = QJsonDocument::fromJson(file.readAll()).array();
    for (const QJsonValue &rule : rules) {
        if (appliesTo(rule.toObject(), arguments))
            return rule.toObject();
    }
    return {};
}

// Stands for a command that asks a question: it waits for an answer on standard input and gives up only
// at end-of-file, so a caller that leaves the input open hangs here.
void askQuestion()
{
    std::cout << "Continue? [Y/n] " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer))
        std::cerr << "no answer: end of input" << std::endl;
}

// Stands for a reboot that does not return: ends the nearest calling process that is the tool, found by
// walking up the parent chain (the shell of system() may stand in between).
void endCallingTool()
{
    pid_t pid = ::getppid();
    while (pid > 1) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> argv = cmdline.readAll().split('\0');
            for (const QByteArray &argument : argv) {
                if (argument.endsWith("/update_check")) {
                    ::kill(pid, SIGKILL);
                    return;
                }
            }
        }
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return;
        // The parent pid is the second field after the parenthesised command name.
        const QByteArray fields = stat.readAll();
        const QList<QByteArray> afterName = fields.mid(fields.lastIndexOf(')') + 2).split(' ');
        pid = afterName.size() > 1 ? afterName.at(1).toInt() : 0;
    }
}

// "mapPrefix": [FROM, TO] performs the command on a stand-in folder: every argument that starts with FROM
// starts with TO instead, so that system folders can be written inside the device's own folder.
QStringList mapped(const QStringList &arguments, const QJsonObject &rule)
{
    const QJsonArray map = rule.value(QStringLiteral("mapPrefix")).toArray();
    if (map.size() != 2)
        return arguments;
    const QString from = map.at(0).toString();
    const QString to = map.at(1).toString();
    QStringList result;
    for (const QString &argument : arguments)
        result << (argument.startsWith(from) ? to + argument.mid(from.size()) : argument);
    return result;
}

[[noreturn]] void perform(const QStringList &arguments)
{
    if (qgetenv("FAKE_SUDO_SANDBOXED") != "1") {
        std::cerr << "fake sudo: refusing to perform a command outside the sandbox" << std::endl;
        std::exit(126);
    }
    std::vector<QByteArray> storage;
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execvp(argv.front(), argv.data());
    std::perror("fake sudo: perform");
    std::exit(127);
}

} // namespace

int main(int argc, char **argv)
{
    const QStringList arguments = argumentsOf(argc, argv);
    record(arguments);
    const QJsonObject rule = matchingRule(arguments);

    if (rule.contains(QStringLiteral("sleepMs")))
        std::this_thread::sleep_for(std::chrono::milliseconds(rule.value(QStringLiteral("sleepMs")).toInt()));
    if (rule.value(QStringLiteral("askQuestion")).toBool())
        askQuestion();
    if (rule.contains(QStringLiteral("stdout")))
        std::cout << rule.value(QStringLiteral("stdout")).toString().toStdString() << std::flush;
    if (rule.contains(QStringLiteral("stderr")))
        std::cerr << rule.value(QStringLiteral("stderr")).toString().toStdString() << std::flush;
    if (rule.contains(QStringLiteral("signal"))) {
        const int signal = rule.value(QStringLiteral("signal")).toInt();
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    if (rule.value(QStringLiteral("endCaller")).toBool())
        endCallingTool();
    if (rule.value(QStringLiteral("perform")).toBool() && !arguments.isEmpty())
        perform(mapped(arguments, rule));
    return rule.value(QStringLiteral("exit")).toInt(0);
}
