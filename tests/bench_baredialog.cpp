// The yardstick for the tool's start-up: a dialog of the tool's size with nothing in it, shown as soon as
// the application object exists. scripts/benchmark.sh times both from exec to the mapped window.

#include <QApplication>
#include <QDialog>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Bare dialog"));
    dialog.resize(755, 456);
    dialog.show();
    return app.exec();
}
