#pragma once

#include <QByteArray>
#include <QString>

// Whether a start may change the machine it runs on. The tool purges kernels, writes /etc and /usr/lib and
// reboots through sudo: started anywhere but on the board, that is a developer's workstation, where nothing
// else stands in its way. The board is aarch64, so only the aarch64 build changes the machine it runs on;
// any other build does so only on the simulated device, or when told to in so many words.
namespace MachineGuard {

#if defined(__aarch64__)
constexpr bool kBoardBuild = true;
#else
constexpr bool kBoardBuild = false;
#endif

// Set to "1" by the sandbox that runs the tool on the simulated device (tools/sandbox/sandbox.cpp). It is
// believed only in a user namespace other than the machine's own, as the sandbox's is: left over in a
// developer's shell, it disarms nothing.
constexpr char kSimulatedDeviceVariable[] = "UPDATE_CHECK_SIMULATED_DEVICE";
// Set to "1", it lets a build for another machine than the board change the machine it runs on.
constexpr char kChangeThisMachineVariable[] = "UPDATE_CHECK_CHANGE_THIS_MACHINE";

struct Facts
{
    bool boardBuild = false;
    QString buildArchitecture;
    QByteArray simulatedDeviceMarker;
    // The process's /proc/self/uid_map; empty where it cannot be read.
    QByteArray uidMap;
    QByteArray changeThisMachine;
};

enum class Verdict
{
    Board,
    SimulatedDevice,
    ToldToChangeThisMachine,
    Refused
};

struct Decision
{
    Verdict verdict = Verdict::Refused;
    // Why a refused start may not go on, in words for the developer; empty when it may.
    QString reason;

    bool allowed() const { return verdict != Verdict::Refused; }
};

Decision decide(const Facts &facts);
Facts factsOfThisProcess();

// The initial user namespace maps every id to itself; a map that cannot be read counts as that one.
bool isInitialUserNamespace(const QByteArray &uidMap);

} // namespace MachineGuard
