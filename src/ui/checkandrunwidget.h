#pragma once

#include <QWidget>

class CheckRunEnvDialog;
class Ui_CheckAndRunWidget;

// Hidden top-level widget that opens the check dialog once the event loop runs and, in auto mode,
// ends the process when the dialog says it is done.
class CheckAndRunWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CheckAndRunWidget(bool autoMode, QWidget *parent = nullptr);
    ~CheckAndRunWidget() override;

    // What the process ends with: failure when the hand-over did not happen as meant.
    int exitStatus() const;

protected slots:
    void slot_exit();

private:
    void openCheckDialog();

    Ui_CheckAndRunWidget *ui;
    CheckRunEnvDialog *m_dialog = nullptr;
    bool m_autoMode = false;
};
