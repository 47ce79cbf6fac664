#pragma once

#include <QWidget>

class CheckRunEnvDialog;
class Ui_CheckAndRunWidget;
class Update;

// Hidden top-level widget that opens the check dialog of the update once the event loop runs and, in auto
// mode, ends the process when the dialog says it is done.
class CheckAndRunWidget : public QWidget
{
    Q_OBJECT

public:
    // The update, built by the program, must outlive the launcher; its automatic mode is the launcher's.
    explicit CheckAndRunWidget(Update &update, QWidget *parent = nullptr);
    ~CheckAndRunWidget() override;

    // What the process ends with: failure when the hand-over did not happen as meant.
    int exitStatus() const;

protected slots:
    void slot_exit();

private:
    void openCheckDialog();

    Ui_CheckAndRunWidget *ui;
    Update &m_update;
    CheckRunEnvDialog *m_dialog = nullptr;
    bool m_autoMode = false;
};
