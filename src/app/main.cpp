#include "checkandrunwidget.h"
#include "commandline.h"

#include <QApplication>

#include <cstdio>
#include <vector>

namespace {

constexpr int kRejectedCommandLineStatus = 2;

int printAndEnd(const LaunchRequest &request)
{
    const bool rejected = request.action == LaunchRequest::Action::Reject;
    std::fputs(request.message.toLocal8Bit().constData(), rejected ? stderr : stdout);
    return rejected ? kRejectedCommandLineStatus : 0;
}

// The application object keeps its argc and argv for its whole life.
class ArgumentVector
{
public:
    explicit ArgumentVector(const QStringList &arguments)
    {
        for (const QString &argument : arguments)
            m_storage.push_back(argument.toLocal8Bit());
        for (QByteArray &argument : m_storage)
            m_pointers.push_back(argument.data());
        m_pointers.push_back(nullptr);
        m_count = int(m_storage.size());
    }

    int &count() { return m_count; }
    char **values() { return m_pointers.data(); }

private:
    std::vector<QByteArray> m_storage;
    std::vector<char *> m_pointers;
    int m_count = 0;
};

} // namespace

int main(int argc, char **argv)
{
    const LaunchRequest request = parseCommandLine(argc, argv);
    if (request.action != LaunchRequest::Action::RunUpdate)
        return printAndEnd(request);

    ArgumentVector applicationArguments(request.applicationArguments);
    QApplication app(applicationArguments.count(), applicationArguments.values());
    CheckAndRunWidget launcher(request.autoMode, nullptr);
    launcher.hide();
    return app.exec();
}
