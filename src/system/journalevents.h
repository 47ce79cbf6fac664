#pragma once

#include <QLatin1String>

// The names of the journal's events and of their fields, in one place for the tool that writes them and
// for every program that reads them (`update_check --journal`, the preview, the tests). Each event is one
// JSON object a line with kTime, kEvent and kToolPid.
namespace JournalEvent {

// A start: its first events, before the lock is held, and the reading of the state files.
constexpr QLatin1String kJournalRestarted("journalRestarted");
constexpr QLatin1String kLockUnavailable("lockUnavailable");
constexpr QLatin1String kWaiting("waiting");
constexpr QLatin1String kWaitGivenUp("waitGivenUp");
constexpr QLatin1String kStart("start");
constexpr QLatin1String kRemoved("removed");
constexpr QLatin1String kNulBytesIgnored("nulBytesIgnored");
constexpr QLatin1String kDamagedStateFile("damagedStateFile");
constexpr QLatin1String kNoRoomForRecords("noRoomForRecords");
constexpr QLatin1String kNoDisplay("noDisplay");
// The machine is not the board: the start ran nothing (see MachineGuard).
constexpr QLatin1String kNotTheBoard("notTheBoard");

// The work: the preparation of a board from an old version, the plan of the sections, each section's
// start and end, what failed, and the sections' summary before the start hands over.
constexpr QLatin1String kPreparationEnded("preparationEnded");
constexpr QLatin1String kPlan("plan");
constexpr QLatin1String kSectionStarted("sectionStarted");
constexpr QLatin1String kSectionEnded("sectionEnded");
constexpr QLatin1String kFailure("failure");
constexpr QLatin1String kSectionsSummary("sectionsSummary");

// What the dialog showed, and the commands.
constexpr QLatin1String kLog("log");
// The step line under the log view was too long for the window: kText is the whole of it.
constexpr QLatin1String kStepLineShortened("stepLineShortened");
constexpr QLatin1String kStarted("started");
constexpr QLatin1String kCommand("command");
constexpr QLatin1String kSyncsSkipped("syncsSkipped");
constexpr QLatin1String kRecord("record");

// The package locks and the kernel's install.
constexpr QLatin1String kWaitingForPackageLock("waitingForPackageLock");
constexpr QLatin1String kPackageLocksFree("packageLocksFree");
constexpr QLatin1String kPackageLockWaitGivenUp("packageLockWaitGivenUp");
constexpr QLatin1String kDpkgInterrupted("dpkgInterrupted");
constexpr QLatin1String kKernelInstallOverdue("kernelInstallOverdue");
constexpr QLatin1String kKernelInstallOutput("kernelInstallOutput");
constexpr QLatin1String kKernelPackageState("kernelPackageState");
constexpr QLatin1String kKernelNotInstalled("kernelNotInstalled");

// How a start ends.
constexpr QLatin1String kRebootSkipped("rebootSkipped");
constexpr QLatin1String kRebootHeldBack("rebootHeldBack");
constexpr QLatin1String kHandover("handover");
constexpr QLatin1String kHandoverFailed("handoverFailed");
constexpr QLatin1String kEndAsked("endAsked");
constexpr QLatin1String kEnded("ended");

} // namespace JournalEvent

namespace JournalField {

constexpr QLatin1String kTime("time");
constexpr QLatin1String kEvent("event");
// The process id of the start that wrote the event: starts that run at the same time interleave.
constexpr QLatin1String kToolPid("toolPid");
// In start, waiting and waitingForPackageLock the tool's process id too; in started, the command's.
constexpr QLatin1String kPid("pid");

constexpr QLatin1String kArguments("arguments");
constexpr QLatin1String kToolVersion("toolVersion");
constexpr QLatin1String kAutoMode("autoMode");
constexpr QLatin1String kResultFile("resultFile");
constexpr QLatin1String kResultFileProblem("resultFileProblem");
constexpr QLatin1String kDownloaded("downloaded");
constexpr QLatin1String kFromVersion("fromVersion");

constexpr QLatin1String kText("text");
constexpr QLatin1String kCommand("command");
constexpr QLatin1String kTimeLimitSeconds("timeLimitSeconds");
constexpr QLatin1String kOutcome("outcome");
constexpr QLatin1String kExitCode("exitCode");
constexpr QLatin1String kSignal("signal");
constexpr QLatin1String kDurationMs("durationMs");
constexpr QLatin1String kOutput("output");

constexpr QLatin1String kReason("reason");
constexpr QLatin1String kFile("file");
constexpr QLatin1String kWritten("written");
constexpr QLatin1String kContent("content");
constexpr QLatin1String kTo("to");
constexpr QLatin1String kLock("lock");
constexpr QLatin1String kEarlierInstall("earlierInstall");
constexpr QLatin1String kBytes("bytes");
constexpr QLatin1String kKeptAs("keptAs");
constexpr QLatin1String kFolder("folder");
constexpr QLatin1String kFreeBytes("freeBytes");
constexpr QLatin1String kNeededBytes("neededBytes");
constexpr QLatin1String kLimitSeconds("limitSeconds");
constexpr QLatin1String kPackage("package");
constexpr QLatin1String kWaitedMs("waitedMs");
constexpr QLatin1String kDpkgLock("dpkgLock");
constexpr QLatin1String kAdminDir("adminDir");
// kernelPackageState and kernelNotInstalled: the package's state as dpkg-query abbreviates it ("iF").
constexpr QLatin1String kState("state");
constexpr QLatin1String kHalfDone("halfDone");

// plan: kConfigFile, kSections (each {kSection, kDue, kReason when not due}), kFailedAttemptsBefore.
constexpr QLatin1String kConfigFile("configFile");
constexpr QLatin1String kSections("sections");
constexpr QLatin1String kSection("section");
constexpr QLatin1String kDue("due");
constexpr QLatin1String kFailedAttemptsBefore("failedAttemptsBefore");
// sectionEnded and preparationEnded: kSucceeded; preparationEnded also kFailedAttempt and kGivenUp.
constexpr QLatin1String kSucceeded("succeeded");
constexpr QLatin1String kGivenUp("givenUp");
// failure: kText as the dialog and the result file say it, kSection when a section's work failed, and for a
// command kCommand, kWhat (what the command does, in words for a person), kStatus ("exit 100") and
// kLastOutputLine.
constexpr QLatin1String kWhat("what");
constexpr QLatin1String kStatus("status");
constexpr QLatin1String kLastOutputLine("lastOutputLine");
// sectionsSummary: the sections of the plan this start did (kDone), failed (kFailed) and left for a later
// start without trying them (kLeft); with failures, kFailedAttempt of kMaxFailedAttempts and kRetry.
constexpr QLatin1String kDone("done");
constexpr QLatin1String kFailed("failed");
constexpr QLatin1String kLeft("left");
constexpr QLatin1String kFailedAttempt("failedAttempt");
constexpr QLatin1String kMaxFailedAttempts("maxFailedAttempts");
constexpr QLatin1String kRetry("retry");

} // namespace JournalField

// The values of kOutcome in a command event.
namespace JournalOutcome {
constexpr QLatin1String kExit("exit");
constexpr QLatin1String kSignal("signal");
constexpr QLatin1String kTimeLimit("timeLimit");
constexpr QLatin1String kNotStarted("not started");
constexpr QLatin1String kStartedInBackground("started");
} // namespace JournalOutcome

// The values of kTo in a handover or handoverFailed event.
namespace JournalHandover {
constexpr QLatin1String kReboot("reboot");
constexpr QLatin1String kCameraApplication("camera application");
constexpr QLatin1String kRestingDialog("resting dialog");
constexpr QLatin1String kKernelNotInstalledDialog("dialog: the kernel is not installed");
} // namespace JournalHandover
