/*
 * Decides whether this process may change the machine it runs on. The build, two environment
 * variables and the uid map are gathered first; decide() then works from those facts alone. The
 * first permission that matches wins, and a refusal carries its reason.
 */
#include "machineguard.h"

#include <QFile>
#include <QSysInfo>

namespace MachineGuard {

namespace {

const QByteArray kSet("1");

// Relies on decide() having ruled out each permission: a marker of "1" here means that the
// namespace test failed.
QString refusal(const Facts &facts)
{
    QString reason =
        QStringLiteral("built for %1, not for the board's aarch64, and started outside the simulated device")
            .arg(facts.buildArchitecture);
    if (facts.simulatedDeviceMarker == kSet)
        reason += QStringLiteral(" (%1 is set, but this process is in the machine's own user namespace, "
                                 "not in the sandbox's)")
                      .arg(QLatin1String(kSimulatedDeviceVariable));
    // Only an exact "1" counts, so a value such as "yes" is quoted back.
    if (!facts.changeThisMachine.isEmpty() && facts.changeThisMachine != kSet)
        reason += QStringLiteral(" (%1 is \"%2\", not 1)")
                      .arg(QLatin1String(kChangeThisMachineVariable),
                           QString::fromLocal8Bit(facts.changeThisMachine));
    return reason;
}

QByteArray readProcFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

Decision decide(const Facts &facts)
{
    if (facts.boardBuild)
        return {Verdict::Board, {}};
    if (facts.simulatedDeviceMarker == kSet && !isInitialUserNamespace(facts.uidMap))
        return {Verdict::SimulatedDevice, {}};
    if (facts.changeThisMachine == kSet)
        return {Verdict::ToldToChangeThisMachine, {}};
    return {Verdict::Refused, refusal(facts)};
}

Facts factsOfThisProcess()
{
    Facts facts;
    facts.boardBuild = kBoardBuild;
    facts.buildArchitecture = QSysInfo::buildCpuArchitecture();
    facts.simulatedDeviceMarker = qgetenv(kSimulatedDeviceVariable);
    facts.uidMap = readProcFile(QStringLiteral("/proc/self/uid_map"));
    facts.changeThisMachine = qgetenv(kChangeThisMachineVariable);
    return facts;
}

bool isInitialUserNamespace(const QByteArray &uidMap)
{
    // The kernel pads the columns and ends the line with a newline; simplified() leaves single
    // spaces. A map such as "0 1000 1" then differs and counts as another namespace.
    const QByteArray map = uidMap.simplified();
    return map.isEmpty() || map == "0 0 4294967295";
}

} // namespace MachineGuard
