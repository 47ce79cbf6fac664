#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class CheckRunEnvDialog;
class Ui_CheckAndRunWidget;

// What the command line asks for. It is understood before the application object exists, so that the
// help, the version and a rejected command line need no display and never start the update.
struct LaunchRequest
{
    enum class Action
    {
        RunUpdate,
        PrintHelp,
        PrintVersion,
        Reject
    };

    Action action = Action::RunUpdate;
    bool autoMode = false;
    // For every action but RunUpdate, the text to print: the help or the version for standard output,
    // the reason for the rejection followed by the usage for standard error.
    QString message;
    // What the application object is built from: the program name and Qt's own options (-platform,
    // -display, -style and the like), each option's value as an argument of its own.
    QStringList applicationArguments;
};

// Hidden top-level widget that opens the check dialog once the event loop runs and, in auto mode,
// ends the process when the dialog says it is done.
class CheckAndRunWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CheckAndRunWidget(bool autoMode, QWidget *parent = nullptr);
    ~CheckAndRunWidget() override;

    static LaunchRequest parseCommandLine(int argc, const char *const *argv);
    // True only for a command line that runs the update with "-r 1" (also written "-r1" or "-r=1", and
    // "-R" for "-r"; the value exactly): the autostart entry passes it.
    static bool isAutoModeCommandLine(int argc, const char *const *argv);

protected slots:
    void slot_exit();

private:
    void openCheckDialog();

    Ui_CheckAndRunWidget *ui;
    CheckRunEnvDialog *m_dialog = nullptr;
    bool m_autoMode = false;
};
