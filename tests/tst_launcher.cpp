#include "checkandrunwidget.h"
#include "checkrunenvdialog.h"
#include "checkrunenvthread.h"
#include "dialogtestaccess.h"

#include <QApplication>
#include <QMetaMethod>
#include <QTest>

#include <vector>

// Start-up: the switch, the hidden launcher that opens the dialog, and the classes' meta-objects.
class tst_Launcher : public QObject
{
    Q_OBJECT

private slots:
    void autoMode_data();
    void autoMode();
    void launcherStaysHiddenAndOpensDialog();
    void metaObjects_data();
    void metaObjects();
};

void tst_Launcher::autoMode_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("expected");

    QTest::newRow("no arguments") << QStringList{} << false;
    QTest::newRow("one argument") << QStringList{"-r"} << false;
    QTest::newRow("-r 1") << QStringList{"-r", "1"} << true;
    QTest::newRow("-R 1") << QStringList{"-R", "1"} << true;
    QTest::newRow("-r 01") << QStringList{"-r", "01"} << false;
    QTest::newRow("-r true") << QStringList{"-r", "true"} << false;
    QTest::newRow("-r 1x") << QStringList{"-r", "1x"} << false;
    QTest::newRow("-r '1 '") << QStringList{"-r", "1 "} << false;
    QTest::newRow("third argument ignored") << QStringList{"-r", "1", "extra"} << true;
    QTest::newRow("-x 1") << QStringList{"-x", "1"} << false;
    QTest::newRow("value before switch") << QStringList{"1", "-r"} << false;
    QTest::newRow("-r given later") << QStringList{"-x", "-r", "1"} << false;
    QTest::newRow("--r 1") << QStringList{"--r", "1"} << false;
}

void tst_Launcher::autoMode()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, expected);

    std::vector<QByteArray> storage{QByteArrayLiteral("update_check")};
    for (const QString &argument : arguments)
        storage.push_back(argument.toUtf8());
    std::vector<const char *> argv;
    for (const QByteArray &argument : storage)
        argv.push_back(argument.constData());
    argv.push_back(nullptr);

    QCOMPARE(CheckAndRunWidget::isAutoModeCommandLine(int(storage.size()), argv.data()), expected);
}

void tst_Launcher::launcherStaysHiddenAndOpensDialog()
{
    CheckAndRunWidget launcher(true);
    launcher.hide();
    QCOMPARE(launcher.objectName(), QStringLiteral("CheckAndRunWidget"));
    QCOMPARE(launcher.size(), QSize(800, 600));
    QVERIFY(QApplication::topLevelWidgets().size() == 1);

    CheckRunEnvDialog *dialog = nullptr;
    const auto findDialog = [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if ((dialog = qobject_cast<CheckRunEnvDialog *>(widget)))
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(findDialog(), 5000);
    // Hold the dialog's own start-up flow back: this test is about the launcher.
    DialogTestAccess access(*dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->parent());
    QVERIFY(access.autoMode());
    QVERIFY(!launcher.isVisible());
    delete dialog;
}

void tst_Launcher::metaObjects_data()
{
    QTest::addColumn<const QMetaObject *>("metaObject");
    QTest::addColumn<QStringList>("methods");

    QTest::newRow("launcher") << &CheckAndRunWidget::staticMetaObject << QStringList{"protected slot_exit()"};
    QTest::newRow("dialog") << &CheckRunEnvDialog::staticMetaObject
                            << QStringList{"public signal_exit()", "protected slot_ProcessReadOutput()",
                                           "protected slot_ProcessDownloadFinished(int,QProcess::ExitStatus) "
                                           "exitCode,exitStatus",
                                           "protected slot_Accept()", "protected slot_Reject()"};
    QTest::newRow("installer thread") << &CheckRunEnvThread::staticMetaObject << QStringList{};
}

void tst_Launcher::metaObjects()
{
    QFETCH(const QMetaObject *, metaObject);
    QFETCH(QStringList, methods);

    QStringList declared;
    for (int i = metaObject->methodOffset(); i < metaObject->methodCount(); ++i) {
        const QMetaMethod method = metaObject->method(i);
        QString text = (method.access() == QMetaMethod::Public ? "public " : "protected ") +
                       QString::fromLatin1(method.methodSignature());
        if (!method.parameterNames().isEmpty())
            text += ' ' + QString::fromLatin1(method.parameterNames().join(','));
        declared << text;
    }
    QCOMPARE(declared, methods);
    QCOMPARE(metaObject->propertyCount(), metaObject->propertyOffset());
}

QTEST_MAIN(tst_Launcher)
#include "tst_launcher.moc"
