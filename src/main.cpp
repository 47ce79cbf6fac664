/*
 * Takes the mode from the command line, then runs the event loop around a hidden launcher.
 */
#include "checkandrunwidget.h"

#include <QApplication>

int main(int argc, char **argv)
{
    const bool autoMode = CheckAndRunWidget::isAutoModeCommandLine(argc, argv);
    QApplication app(argc, argv);
    CheckAndRunWidget launcher(autoMode, nullptr);
    launcher.hide();
    return app.exec();
}
