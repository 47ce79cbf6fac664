#pragma once

// How long each kind of command the update starts may run before it is ended, in seconds. The update
// configuration may set its own with "TimeLimitSeconds": in a section, for each command of that section's
// work; at the top level, for the commands that no section's own limit covers. The kernel package's install
// is never ended, since a kernel half unpacked does not boot: past its limit it is only said to take longer
// than expected.
namespace TimeLimits {

// A copy, a link, the removal of a start-up file: seconds on the board, even for a large library.
constexpr int kFileSeconds = 120;
// rmmod waits for a module's users; one that does not let go in a minute will not.
constexpr int kModuleSeconds = 60;
// A memory card may hold many megabytes not yet written.
constexpr int kSyncSeconds = 300;
// apt-get: packages downloaded over a slow network.
constexpr int kPackageSeconds = 1800;
// dpkg's completion of its records: maintainer scripts, an initramfs built on a slow card.
constexpr int kDpkgConfigureSeconds = 3600;
// How long apt waits for another holder of dpkg's lock (an unattended upgrade, say).
constexpr int kDpkgLockWaitSeconds = 300;
// A kernel package's install on the board, its initramfs and boot files included.
constexpr int kKernelInstallSeconds = 600;
// A check that only reads: a package's fields, its whole archive from a slow card, dpkg's state.
constexpr int kCheckSeconds = 300;
// A reboot that has not ended the tool by then was refused.
constexpr int kRebootSeconds = 60;

// apt's own wait for dpkg's lock within a command's limit: at most half of it, so that apt says why it
// gives up before the limit ends it.
constexpr int dpkgLockWaitWithin(int limitSeconds)
{
    const int half = limitSeconds / 2;
    return half < 1 ? 1 : (half < kDpkgLockWaitSeconds ? half : kDpkgLockWaitSeconds);
}

} // namespace TimeLimits
