#include "simulateddevice.h"

#include <QTest>

// The built tool as a black box on the simulated device: start-up, the dialog, and how the program ends.
class tst_Spine : public QObject
{
    Q_OBJECT

private slots:
    void autoModeEndsWithStatusZero_data();
    void autoModeEndsWithStatusZero();
    void withoutSwitchStaysUp_data();
    void withoutSwitchStaysUp();
};

void tst_Spine::autoModeEndsWithStatusZero_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("-r 1") << QStringList{"-r", "1"};
    QTest::newRow("-R 1 and more") << QStringList{"-R", "1", "extra"};
}

void tst_Spine::autoModeEndsWithStatusZero()
{
    QFETCH(QStringList, arguments);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    device.writeResultFile({{"OTADownloaded", false}, {"FromVersion", "1.1.6"}});

    const SimulatedDevice::Run run = device.run(arguments);

    QVERIFY2(run.finished, qPrintable(run.debugOutput));
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(device.readResultFile().value("OTADownloaded"), QJsonValue(false));
}

void tst_Spine::withoutSwitchStaysUp_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no arguments") << QStringList{};
    QTest::newRow("-r alone") << QStringList{"-r"};
    QTest::newRow("-r 01") << QStringList{"-r", "01"};
}

void tst_Spine::withoutSwitchStaysUp()
{
    QFETCH(QStringList, arguments);
    SimulatedDevice device;
    QVERIFY(device.isValid());
    device.writeResultFile({{"OTADownloaded", false}, {"FromVersion", "1.1.6"}});

    // The flow has ended once the result file is rewritten; the process must still be there afterwards.
    const SimulatedDevice::Run run = device.runUntil(arguments, [&](const QString &) {
        return device.readResultFile().value("OTADownloaded") == QJsonValue(false) &&
               device.commands().size() >= 11;
    });

    QVERIFY2(!run.finished, qPrintable(run.debugOutput));
    QCOMPARE(device.readResultFile().value("OTADownloaded"), QJsonValue(false));
}

QTEST_GUILESS_MAIN(tst_Spine)
#include "tst_spine.moc"
