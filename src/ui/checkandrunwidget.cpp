#include "checkandrunwidget.h"

#include "checkrunenvdialog.h"
#include "ui_checkandrunwidget.h"
#include "update.h"

#include <QTimer>

#include <cstdlib>

namespace {
constexpr int kOpenDialogDelayMs = 100;
}

CheckAndRunWidget::CheckAndRunWidget(Update &update, QWidget *parent)
    : QWidget(parent), ui(new Ui_CheckAndRunWidget), m_update(update)
{
    ui->setupUi(this);
    m_autoMode = update.autoMode();
    QTimer::singleShot(kOpenDialogDelayMs, this, [this] { openCheckDialog(); });
    // The event loop idles until then: the window's fonts and icon are loaded meanwhile, so that they do
    // not delay the window.
    QTimer::singleShot(0, this, [] { CheckRunEnvDialog::loadLook(); });
}

CheckAndRunWidget::~CheckAndRunWidget()
{
    delete ui;
}

void CheckAndRunWidget::openCheckDialog()
{
    // The dialog is never deleted: the process ends through exit(), a reboot or the end of the event loop.
    m_dialog = new CheckRunEnvDialog(m_update, nullptr);
    connect(m_dialog, &CheckRunEnvDialog::signal_exit, this, &CheckAndRunWidget::slot_exit);
    m_dialog->show();
}

void CheckAndRunWidget::slot_exit()
{
    // Ends the process from inside the emitting flow, so nothing after the emit runs in auto mode.
    if (m_autoMode)
        std::exit(exitStatus());
}

int CheckAndRunWidget::exitStatus() const
{
    return m_update.handOverFailed() ? EXIT_FAILURE : EXIT_SUCCESS;
}
