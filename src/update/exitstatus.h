#pragma once

// The statuses that `update_check --journal`, `--status` and `--retry` end with, for the scripts of a
// fleet: the board's state as the next start will find it, or why a command did nothing.
namespace ExitStatus {

// The update is finished, or nothing is due.
constexpr int kNothingToDo = 0;
// The reader found no journal; a retry could not write its records.
constexpr int kFailed = 1;
constexpr int kRefusedCommandLine = 2;
// The next start has work: it tries what is due (again), prepares a board from an old version, or
// restarts the board an earlier start owed.
constexpr int kWillTryAgain = 3;
// The tool gave the update (or the legacy preparation) up after its last failed attempt.
constexpr int kGivenUp = 4;
// A kernel install left the kernel package half-done: the board must not be switched off.
constexpr int kKernelNotInstalled = 5;
// The result file or the configuration cannot be read: the next start changes nothing.
constexpr int kDamagedStateFile = 6;
// `--retry`: a start of the tool runs (or an install of an earlier one), or its locks cannot be used.
constexpr int kStartRunning = 7;
// `--retry`: nothing is given up and no section was named, or what was named cannot be armed.
constexpr int kNothingToRetry = 8;

} // namespace ExitStatus
