/*
 * Passes argument lists to the auto mode check as a C-style argv and compares the answers: the
 * first argument must be -r in either case and the second exactly 1, while later ones change
 * nothing.
 */
#include "checkandrunwidget.h"

#include <QTest>

#include <vector>

class tst_CommandLine : public QObject
{
    Q_OBJECT

private slots:
    void autoMode_data();
    void autoMode();
};

void tst_CommandLine::autoMode_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("expected");

    QTest::newRow("no arguments") << QStringList{} << false;
    QTest::newRow("one argument") << QStringList{"-r"} << false;
    QTest::newRow("-r 1") << QStringList{"-r", "1"} << true;
    QTest::newRow("-R 1") << QStringList{"-R", "1"} << true;
    // The value is compared as text, not as a number, so a leading zero already turns it down.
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

void tst_CommandLine::autoMode()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, expected);

    std::vector<QByteArray> storage{QByteArrayLiteral("update_check")};
    for (const QString &argument : arguments)
        storage.push_back(argument.toUtf8());
    // These pointers refer to the bytes held by storage, which therefore has to stay unchanged
    // until the call returns.
    std::vector<const char *> argv;
    for (const QByteArray &argument : storage)
        argv.push_back(argument.constData());
    // Ends the array as C requires for argv. The count passed below comes from storage, so this
    // entry is left out: "-r 1" gives 3.
    argv.push_back(nullptr);

    QCOMPARE(CheckAndRunWidget::isAutoModeCommandLine(int(storage.size()), argv.data()), expected);
}

QTEST_APPLESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
