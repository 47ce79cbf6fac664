#include "checkandrunwidget.h"

#include "checkrunenvdialog.h"
#include "ui_checkandrunwidget.h"

#include <QTimer>

#include <cstdlib>

namespace {
constexpr int kOpenDialogDelayMs = 100;
}

CheckAndRunWidget::CheckAndRunWidget(bool autoMode, QWidget *parent)
    : QWidget(parent), ui(new Ui_CheckAndRunWidget)
{
    ui->setupUi(this);
    m_autoMode = autoMode;
    QTimer::singleShot(kOpenDialogDelayMs, this, [this] { openCheckDialog(); });
}

CheckAndRunWidget::~CheckAndRunWidget()
{
    delete ui;
}

bool CheckAndRunWidget::isAutoModeCommandLine(int argc, const char *const *argv)
{
    if (argc < 3)
        return false;
    if (QString::fromUtf8(argv[1]).toLower() != QLatin1String("-r"))
        return false;
    return QString::fromUtf8(argv[2]) == QLatin1String("1");
}

void CheckAndRunWidget::openCheckDialog()
{
    // The dialog is never deleted: the process ends through exit(), a reboot or the end of the event loop.
    m_dialog = new CheckRunEnvDialog(m_autoMode, nullptr);
    connect(m_dialog, &CheckRunEnvDialog::signal_exit, this, &CheckAndRunWidget::slot_exit);
    m_dialog->show();
}

void CheckAndRunWidget::slot_exit()
{
    // Ends the process from inside the emitting flow, so nothing after the emit runs in auto mode.
    if (m_autoMode)
        std::exit(0);
}
