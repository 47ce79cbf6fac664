// Which starts may change the machine they run on: the board's build everywhere, any other build only on
// the simulated device (the sandbox's marker in a user namespace of its own) or when told to.

#include "machineguard.h"

#include <QFile>
#include <QSysInfo>
#include <QTest>

using MachineGuard::Verdict;

// QTest::addColumn and QFETCH handle column values through Qt's meta-type system, so Verdict is
// declared to it before decide_data() uses it as a column type.
Q_DECLARE_METATYPE(MachineGuard::Verdict)

class tst_MachineGuard : public QObject
{
    Q_OBJECT

private slots:
    void decide_data();
    void decide();
    void initialUserNamespace_data();
    void initialUserNamespace();
    void factsOfThisProcess();
};

namespace {

// /proc/self/uid_map as the kernel writes it.
const QByteArray kMachineNamespace("         0          0 4294967295\n");
// The fields are the first id inside, the first id outside and the length: root inside is user
// 1000 outside, and no other id is mapped.
const QByteArray kSandboxOfAUser("         0       1000          1\n");
// Starts 0 to 0 like the machine's own map. The length of 1 is what tells the two apart, so the
// first two fields alone cannot settle it.
const QByteArray kSandboxOfRoot("         0          0          1\n");
const QByteArray kContainer("         0       1000          1\n         1     100000      65536\n");

} // namespace

void tst_MachineGuard::decide_data()
{
    QTest::addColumn<bool>("boardBuild");
    QTest::addColumn<QByteArray>("marker");
    QTest::addColumn<QByteArray>("uidMap");
    QTest::addColumn<QByteArray>("changeThisMachine");
    QTest::addColumn<Verdict>("verdict");
    // What the reason of a refusal names.
    QTest::addColumn<QStringList>("named");

    // Stands for an unset variable as well as for a uid_map that could not be read.
    const QByteArray none;
    const QStringList allowed;
    // Each entry must occur somewhere in the reason. "x86_64" is the architecture decide() fills
    // in for a build that is not the board's.
    const QStringList bare{"x86_64", "aarch64", "outside the simulated device"};
    const QStringList markerNotBelieved = bare + QStringList{"UPDATE_CHECK_SIMULATED_DEVICE is set"};

    QTest::newRow("the board's build")
        << true << none << kMachineNamespace << none << Verdict::Board << allowed;
    // The board's build stays Board even where marker and namespace would make another build a
    // SimulatedDevice.
    QTest::newRow("the board's build in the sandbox")
        << true << QByteArray("1") << kSandboxOfAUser << none << Verdict::Board << allowed;

    QTest::newRow("another build on the machine")
        << false << none << kMachineNamespace << none << Verdict::Refused << bare;
    QTest::newRow("in the sandbox of a user")
        << false << QByteArray("1") << kSandboxOfAUser << none << Verdict::SimulatedDevice << allowed;
    QTest::newRow("in the sandbox of root")
        << false << QByteArray("1") << kSandboxOfRoot << none << Verdict::SimulatedDevice << allowed;
    QTest::newRow("marker in a namespace of several ranges")
        << false << QByteArray("1") << kContainer << none << Verdict::SimulatedDevice << allowed;
    QTest::newRow("marker left in a shell on the machine")
        << false << QByteArray("1") << kMachineNamespace << none << Verdict::Refused << markerNotBelieved;
    // An unreadable map counts as the machine's own, so the marker has nothing to back it and the
    // start is refused.
    QTest::newRow("marker where the user namespace cannot be read")
        << false << QByteArray("1") << none << none << Verdict::Refused << markerNotBelieved;
    QTest::newRow("marker of another value")
        << false << QByteArray("yes") << kSandboxOfAUser << none << Verdict::Refused << bare;
    // The counterpart of the row with the marker on the machine: neither the marker nor the
    // namespace is enough without the other.
    QTest::newRow("a user namespace without the marker")
        << false << none << kSandboxOfAUser << none << Verdict::Refused << bare;

    QTest::newRow("told to change this machine") << false << none << kMachineNamespace << QByteArray("1")
                                                 << Verdict::ToldToChangeThisMachine << allowed;
    // The instruction outweighs a marker that would be refused without it.
    QTest::newRow("told, with a marker left in the shell")
        << false << QByteArray("1") << kMachineNamespace << QByteArray("1")
        << Verdict::ToldToChangeThisMachine << allowed;
    // " 1" and "11" show that the whole value is compared, with no trimming and no match on a
    // part. The reason quotes the value as it was given.
    for (const char *value : {"0", "yes", "true", " 1", "11"})
        QTest::addRow("told with \"%s\", not 1", value)
            << false << none << kMachineNamespace << QByteArray(value) << Verdict::Refused
            << bare + QStringList{QStringLiteral("UPDATE_CHECK_CHANGE_THIS_MACHINE is \"%1\", not 1")
                                      .arg(QLatin1String(value))};
}

void tst_MachineGuard::decide()
{
    QFETCH(bool, boardBuild);
    QFETCH(QByteArray, marker);
    QFETCH(QByteArray, uidMap);
    QFETCH(QByteArray, changeThisMachine);
    QFETCH(Verdict, verdict);
    QFETCH(QStringList, named);

    MachineGuard::Facts facts;
    facts.boardBuild = boardBuild;
    // Kept in step with boardBuild, as factsOfThisProcess() derives both from the same Qt value.
    facts.buildArchitecture = boardBuild ? QStringLiteral("arm64") : QStringLiteral("x86_64");
    facts.simulatedDeviceMarker = marker;
    facts.uidMap = uidMap;
    facts.changeThisMachine = changeThisMachine;

    const MachineGuard::Decision decision = MachineGuard::decide(facts);
    QCOMPARE(decision.verdict, verdict);
    QCOMPARE(decision.allowed(), verdict != Verdict::Refused);
    // A row with an empty list expects an empty reason, so an allowed start must not carry one.
    QCOMPARE(decision.reason.isEmpty(), named.isEmpty());
    for (const QString &words : named)
        QVERIFY2(decision.reason.contains(words), qPrintable(decision.reason));
}

void tst_MachineGuard::initialUserNamespace_data()
{
    QTest::addColumn<QByteArray>("uidMap");
    QTest::addColumn<bool>("initial");

    QTest::newRow("the machine's own") << kMachineNamespace << true;
    QTest::newRow("the machine's own, unpadded") << QByteArray("0 0 4294967295") << true;
    // The cautious answer: what cannot be read is taken for the real machine, and the marker then
    // does not count.
    QTest::newRow("unreadable") << QByteArray() << true;
    QTest::newRow("the sandbox of a user") << kSandboxOfAUser << false;
    QTest::newRow("the sandbox of root") << kSandboxOfRoot << false;
    // One id short of the full length 4294967295, so the length is compared exactly.
    QTest::newRow("all but the last id") << QByteArray("0 0 4294967294\n") << false;
    // The first line alone would pass as the machine's own; the second range must change the
    // answer.
    QTest::newRow("the identity, then another range") << kMachineNamespace + kSandboxOfAUser << false;
}

void tst_MachineGuard::initialUserNamespace()
{
    QFETCH(QByteArray, uidMap);
    QFETCH(bool, initial);

    QCOMPARE(MachineGuard::isInitialUserNamespace(uidMap), initial);
}

// What the decision is made from: the build as Qt knows it, this process's environment and user namespace.
void tst_MachineGuard::factsOfThisProcess()
{
    // Two different values, so that facts taken from the wrong variable would show.
    qputenv(MachineGuard::kSimulatedDeviceVariable, "marker");
    qputenv(MachineGuard::kChangeThisMachineVariable, "told");
    const MachineGuard::Facts facts = MachineGuard::factsOfThisProcess();
    // Unset before the first comparison, because a failing QCOMPARE leaves the function at once
    // and would keep the variables set.
    qunsetenv(MachineGuard::kSimulatedDeviceVariable);
    qunsetenv(MachineGuard::kChangeThisMachineVariable);

    QCOMPARE(facts.boardBuild, QSysInfo::buildCpuArchitecture() == QLatin1String("arm64"));
    QCOMPARE(facts.buildArchitecture, QSysInfo::buildCpuArchitecture());
    QCOMPARE(facts.simulatedDeviceMarker, QByteArray("marker"));
    QCOMPARE(facts.changeThisMachine, QByteArray("told"));
    QFile uidMap(QStringLiteral("/proc/self/uid_map"));
    QVERIFY(uidMap.open(QIODevice::ReadOnly));
    QCOMPARE(facts.uidMap, uidMap.readAll());
    // Two failed reads would also compare equal; this rules that out.
    QVERIFY(!facts.uidMap.isEmpty());
}

QTEST_GUILESS_MAIN(tst_MachineGuard)
#include "tst_machineguard.moc"
