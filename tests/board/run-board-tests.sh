#!/usr/bin/env bash
# Runs update_check on the emulated arm64 board and checks what the board's
# disk holds afterwards. Each scenario starts from a freshly provisioned
# image, boots it as many times as the tool asks (every reboot really ends
# the machine), and reads the results from the image between boots.
#
# Usage: run-board-tests.sh PATH-TO-AARCH64-update_check
# Ends with the line "N passed, N failed" counting scenarios; each check is
# listed above it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/board/lib.sh"

readonly APP=/opt/tarvell
readonly LIBDIR=/usr/lib/aarch64-linux-gnu
readonly RESULT=/usr/local/Pellavo/OTAMessage.result
readonly CONFIG=$APP/OTA_UpdateConfig.json
readonly JOURNAL=/usr/local/Pellavo/update_check.journal
readonly REPO=/srv/board-repo
readonly KERNEL_DEB=$APP/Kernel/linux-image-legacy-rockchip-rk3588_2_all.deb
# A boot takes 30 to 100 s; on a machine busy with other builds the emulated board's own start-up alone has
# taken over two minutes. The limit only ends a boot that hangs.
readonly BOOT_TIMEOUT="${BOARD_BOOT_TIMEOUT:-600}"

tool="${1:-}"
if [[ -z "$tool" || ! -f "$tool" ]]; then
    echo "usage: $0 PATH-TO-AARCH64-update_check" >&2
    exit 2
fi
# The tool reboots whatever it runs on; refuse anything that could run here.
if [[ "$(od -An -j18 -N2 -tx1 "$tool" | tr -d ' ')" != "b700" ]]; then
    echo "$tool is not an aarch64 ELF executable" >&2
    exit 2
fi

BOARD_ROOT_KEY="$(bash "$BOARD_SCRIPTS_DIR/build-rootfs.sh")"
export BOARD_ROOT_KEY
# Each run keeps its images for diagnosis; older runs' images (about 2 GB of
# disk each) go, their logs stay. A run holds a lock on its folder while it
# goes, so that one started beside it on the same machine leaves its images be.
mkdir -p "$BOARD_WORK_DIR"
for earlier in "$BOARD_WORK_DIR"/run-*/; do
    [[ -d $earlier ]] || continue
    if flock -n "$earlier/.running" true 2>/dev/null; then
        find "$earlier" -name '*.img' -delete 2>/dev/null || true
    fi
done
run_dir="$(mktemp -d "$BOARD_WORK_DIR/run-$(date +%Y%m%d-%H%M%S).XXXX")"
exec {run_lock}>"$run_dir/.running"
flock -n "$run_lock"
board_log "board test run in $run_dir"
bash "$BOARD_SCRIPTS_DIR/make-image.sh" --tool "$tool" --out "$run_dir/base.img"

# --- checks ----------------------------------------------------------------
scenario_failed=0
check() {
    local name="$1"; shift
    if "$@"; then echo "    ok   - $name"
    else echo "    FAIL - $name"; scenario_failed=1; fi
}
equals() { [[ "$1" == "$2" ]] || { echo "           expected [$2], got [$1]"; return 1; }; }
contains() { grep -qF -- "$2" <<<"$1" || { echo "           [$2] not found"; return 1; }; }
lacks() { ! grep -qF -- "$2" <<<"$1" || { echo "           [$2] present"; return 1; }; }
one_of() {
    local value="$1" allowed; shift
    for allowed; do [[ "$value" == "$allowed" ]] && return 0; done
    echo "           expected one of [$*], got [$value]"; return 1
}

# Prints a JSON value from a file in the image as JSON text ("absent" when
# the key is missing, "unparsable" when the file is not a JSON object).
json_at() {
    local image="$1" path="$2" key="$3"
    board_image_cat "$image" "$path" 2>/dev/null | python3 -c '
import json, sys
try:
    value = json.load(sys.stdin)
except ValueError:
    print("unparsable"); sys.exit()
for part in sys.argv[1].split("."):
    if not isinstance(value, dict) or part not in value:
        print("absent"); sys.exit()
    value = value[part]
print(json.dumps(value))' "$key"
}
# The journal as its reader sees it (NUL bytes and torn lines skipped), summed up:
#   journal_summary IMAGE commands   a line a command: "exit 100: sudo apt-get -y install librga2"
#   journal_summary IMAGE handovers  how the starts ended: "camera application, reboot, ..."
journal_summary() {
    board_image_text "$1" "$JOURNAL" 2>/dev/null | python3 -c '
import json, sys
events = []
for line in sys.stdin:
    try:
        events.append(json.loads(line))
    except ValueError:
        pass
events = [event for event in events if isinstance(event, dict)]
if sys.argv[1] == "commands":
    for event in events:
        if event.get("event") == "command":
            status = " ".join(str(event[key]) for key in ("outcome", "exitCode", "signal") if key in event)
            print(status + ": " + " ".join(event["command"]))
else:
    print(", ".join(event["to"] for event in events if event.get("event") == "handover"))' "$2"
}
parses_as_json_object() {
    board_image_cat "$1" "$2" | python3 -c 'import json,sys; sys.exit(not isinstance(json.load(sys.stdin), dict))'
}
same_content() {
    local image="$1" path="$2" expected="$3"
    board_image_exists "$image" "$path" || { echo "           $path missing"; return 1; }
    cmp -s <(board_image_cat "$image" "$path") "$expected" || { echo "           $path differs from the payload"; return 1; }
}
# Lines of the board's sudo log that mention a text, counted.
sudo_count() { board_image_text "$1" /var/log/board/sudo.log | grep -cF -- "$2" || true; }
tarvex_starts() { board_image_text "$1" /var/log/board/tarvex-started.log 2>/dev/null | grep -c started || true; }
last_boot_id() { board_image_text "$1" /var/log/board/events.log | sed -n 's/^[0-9.]* boot //p' | tail -n1; }
# The stand-in camera application recorded a start, under sudo with the auto
# switch, in the board's latest boot.
camera_started_in_last_boot() {
    contains "$(board_image_text "$1" /var/log/board/tarvex-started.log)" "started boot=$(last_boot_id "$1") uid=0 args=-r 1"
}

# Payload files as provisioned, for comparing the copies with.
payload="$run_dir/payload"
mkdir -p "$payload"
for f in Lib/librockchip_vpu.so.0 Lib/librockchip_mpp.so.0 Lib/libqelv_rockchip_mpp.so.0 \
         Lib/libqelv_rockchip_vpu.so.0 Lib/librga.so.2 Driver/dummy.ko Driver/uvc-gadget \
         AutoRun/sysctl.conf AutoRun/rc.local AutoRun/update_check.desktop; do
    mkdir -p "$payload/$(dirname "$f")"
    board_image_cat "$run_dir/base.img" "$APP/$f" > "$payload/$f"
done

# What every converged board holds, whichever way it got there.
check_system_files_in_place() {
    local image="$1" lib
    for lib in librockchip_vpu.so.0 librockchip_mpp.so.0 libqelv_rockchip_mpp.so.0 libqelv_rockchip_vpu.so.0 librga.so.2; do
        check "library $lib copied" same_content "$image" "$LIBDIR/$lib" "$payload/Lib/$lib"
    done
    local link target
    while read -r target link; do
        check "link $link -> $target" equals "$(board_image_readlink "$image" "$LIBDIR/$link" || echo not-a-link)" "$LIBDIR/$target"
    done <<'LINKS'
librockchip_vpu.so.0 librockchip_vpu.so.1
librockchip_vpu.so.1 librockchip_vpu.so
librockchip_mpp.so.0 librockchip_mpp.so.1
librockchip_mpp.so.1 librockchip_mpp.so
libqelv_rockchip_mpp.so.0 libqelv_rockchip_mpp.so.1
libqelv_rockchip_mpp.so.1 libqelv_rockchip_mpp.so
libqelv_rockchip_vpu.so.0 libqelv_rockchip_vpu.so.1
libqelv_rockchip_vpu.so.1 libqelv_rockchip_vpu.so
LINKS
    check "driver module copied to /opt" same_content "$image" /opt/dummy.ko "$payload/Driver/dummy.ko"
    check "uvc-gadget copied to /usr/local/bin" same_content "$image" /usr/local/bin/uvc-gadget "$payload/Driver/uvc-gadget"
    check "sysctl.conf installed in /etc" same_content "$image" /etc/sysctl.conf "$payload/AutoRun/sysctl.conf"
    check "rc.local installed in /etc" same_content "$image" /etc/rc.local "$payload/AutoRun/rc.local"
    check "update_check.desktop in autostart" same_content "$image" /etc/xdg/autostart/update_check.desktop "$payload/AutoRun/update_check.desktop"
    check "update_check.desktop in applications" same_content "$image" /usr/share/applications/update_check.desktop "$payload/AutoRun/update_check.desktop"
    check "tarvell.desktop gone from autostart" bash -c '! board_image_exists "$1" /etc/xdg/autostart/tarvell.desktop' _ "$image"
    check "tarvell.desktop gone from applications" bash -c '! board_image_exists "$1" /usr/share/applications/tarvell.desktop' _ "$image"
    check "result file says OTADownloaded false" equals "$(json_at "$image" "$RESULT" OTADownloaded)" false
}
export -f board_image_exists

check_full_update_applied() {
    local image="$1" pkg section
    check "kernel package version 2 installed" equals "$(board_image_pkg_state "$image" linux-image-legacy-rockchip-rk3588)" "ii 2"
    for pkg in librga2 avahi-daemon avahi-utils; do
        check "$pkg installed from the offline repository" equals "$(board_image_pkg_state "$image" "$pkg")" "ii 99.1-board"
    done
    for section in Kernel AutoRun Apt_Get Driver Lib; do
        check "configuration marks $section done" equals "$(json_at "$image" "$CONFIG" "$section.NeedUpdate")" false
    done
    check "result file keeps FromVersion" equals "$(json_at "$image" "$RESULT" FromVersion)" '"1.1.1"'
    check "module removed before its copy landed" bash -c '
        events="$(grep -E "module-dummy-unloaded|file-opt-dummy.ko-appeared" <<<"$1" | cut -d" " -f2 | tr "\n" " ")"
        [[ "$events" == "module-dummy-unloaded file-opt-dummy.ko-appeared " ]] || { echo "           events: [$events]"; exit 1; }' \
        _ "$(board_image_text "$image" /var/log/board/events.log)"
    # dpkg -i replaces the old kernel package in place: nothing is purged before it.
    check "kernel installed over the old one, nothing purged" bash -c '
        log="$1"
        ! grep -qF "purge" <<<"$log" || { echo "           a purge ran"; exit 1; }
        grep -qF "dpkg -i $2" <<<"$log" || { echo "           no install of $2"; exit 1; }' \
        _ "$(board_image_text "$image" /var/log/board/sudo.log)" "$KERNEL_DEB"
}

# Boots once and prints the outcome; console logs are kept for diagnosis.
# After a boot that hung or crashed, the scenario's later boots are skipped:
# they could only repeat the wait and overrun the CI budget.
# The outcome is left in $outcome (not printed) so the stall flag survives.
scenario_stalled=0 outcome=""
boot_once() {
    local image="$1" label="$2"; shift 2
    if (( scenario_stalled )); then outcome=skipped; return; fi
    outcome="$(bash "$BOARD_SCRIPTS_DIR/boot.sh" "$image" "$run_dir/$label.console.log" --timeout "$BOOT_TIMEOUT" "$@")"
    if [[ "$outcome" == timeout || "$outcome" == crashed ]]; then scenario_stalled=1; fi
    if board_image_needs_recovery "$image"; then
        # After a cut, or a board ended at its time limit, the image may not be readable before its journal
        # is replayed; a recovered copy is read, so that the next boot still does its own recovery.
        cp --sparse=always "$image" "$run_dir/$label.recovered.img"
        board_image_recover_journal "$run_dir/$label.recovered.img"
        keep_logs "$run_dir/$label.recovered.img" "$label"
        rm -f "$run_dir/$label.recovered.img"
    else
        keep_logs "$image" "$label"
    fi
}
new_image() {
    cp --sparse=always "$run_dir/base.img" "$run_dir/$1.img"
    echo "$run_dir/$1.img"
}
updater_result_from_111() {
    local file
    file="$run_dir/$(basename "$1" .img).result-111.json"
    printf '{\n    "FromVersion": "1.1.1",\n    "OTADownloaded": true\n}\n' > "$file"
    board_image_put "$1" "$file" "$RESULT" 1000 1000 644
}
# Replaces the provisioned configuration (every section due) with one where
# only the named sections are due, so a scenario runs just the work it is about.
configuration_with_due_sections() {
    local image="$1" file; shift
    file="$run_dir/$(basename "$image" .img).config.json"
    python3 -c '
import json, sys
config = {"ConfigVariant": "current"}
for section in ("Kernel", "AutoRun", "Apt_Get", "Driver", "Lib"):
    config[section] = {"NeedUpdate": section in sys.argv[1:], "BeforeVersion": "1.1.6"}
print(json.dumps(config, indent=4))' "$@" > "$file"
    board_image_put "$image" "$file" "$CONFIG" 1000 1000 644
}
keep_logs() {
    local image="$1" label="$2" f
    for f in update_check.log sudo.log events.log tool-exit.log tarvex-started.log; do
        board_image_text "$image" "/var/log/board/$f" > "$run_dir/$label.$f" 2>/dev/null || true
    done
    board_image_text "$image" "$JOURNAL" > "$run_dir/$label.update_check.journal" 2>/dev/null || true
    board_image_cat "$image" "$RESULT" > "$run_dir/$label.OTAMessage.result" 2>/dev/null || true
    board_image_cat "$image" "$CONFIG" > "$run_dir/$label.OTA_UpdateConfig.json" 2>/dev/null || true
}

# --- scenarios -------------------------------------------------------------
scenario_from_107_without_result_file() {
    local image o1 o2
    image="$(new_image from107)"
    board_image_rm "$image" "$RESULT"

    boot_once "$image" from107-boot1; o1="$outcome"
    check "first boot ends in a reboot" equals "$o1" reboot
    check "legacy preparation installed the 1.0.7 configuration" equals "$(json_at "$image" "$CONFIG" ConfigVariant)" '"from-1.0.7"'
    # With no result file there was no FromVersion to handle: the record holds null.
    check "LegacyPrepared recorded in the result file before the reboot" equals "$(json_at "$image" "$RESULT" LegacyPrepared)" null
    check "camera application not started before the reboot" equals "$(tarvex_starts "$image")" 0

    boot_once "$image" from107-boot2; o2="$outcome"
    check "second boot ends with the tool done and the board powered off" equals "$o2" poweroff
    check "legacy preparation ran once" equals "$(sudo_count "$image" "OTA_UpdateConfig_From107.json")" 1
    check "update sequence ran with the 1.0.7 configuration" equals "$(json_at "$image" "$CONFIG" ConfigVariant)" '"from-1.0.7"'
    check "camera application started once, in the second boot" camera_started_in_last_boot "$image"
    check "camera application started only once" equals "$(tarvex_starts "$image")" 1
    check_system_files_in_place "$image"
    check "old kernel package left alone" equals "$(board_image_pkg_state "$image" linux-image-legacy-rockchip-rk3588)" "ii 1"
}

scenario_from_111_every_section_due() {
    local image o1 o2 o3
    image="$(new_image from111)"
    updater_result_from_111 "$image"

    boot_once "$image" from111-boot1; o1="$outcome"
    check "first boot ends in the checkpoint reboot" equals "$o1" reboot
    check "kernel package version 2 installed at the checkpoint" equals "$(board_image_pkg_state "$image" linux-image-legacy-rockchip-rk3588)" "ii 2"
    check "Kernel marked done at the checkpoint" equals "$(json_at "$image" "$CONFIG" Kernel.NeedUpdate)" false
    check "AutoRun marked done at the checkpoint" equals "$(json_at "$image" "$CONFIG" AutoRun.NeedUpdate)" false
    check "Apt_Get still due at the checkpoint" equals "$(json_at "$image" "$CONFIG" Apt_Get.NeedUpdate)" true
    check "result file still says downloaded at the checkpoint" equals "$(json_at "$image" "$RESULT" OTADownloaded)" true
    check "desktop entry swapped by the AutoRun section" board_image_exists "$image" /etc/xdg/autostart/update_check.desktop
    check "no packages installed before the checkpoint" equals "$(board_image_pkg_state "$image" librga2)" "not-known"

    boot_once "$image" from111-boot2; o2="$outcome"
    check "second boot resumes and ends in a reboot" equals "$o2" reboot
    check "kernel not installed again on resume" equals "$(kernel_installs "$image")" 1
    check "nothing purged" equals "$(sudo_count "$image" "purge")" 0

    boot_once "$image" from111-boot3; o3="$outcome"
    check "third boot hands over and powers off" equals "$o3" poweroff
    check "camera application started in the third boot" camera_started_in_last_boot "$image"
    check "camera application started only once" equals "$(tarvex_starts "$image")" 1
    check_full_update_applied "$image"
    check_system_files_in_place "$image"
}

scenario_power_cut_during_kernel_install() {
    local image o n outcomes="" last=""
    image="$(new_image powercut)"
    updater_result_from_111 "$image"

    # The cut lands while dpkg configures the new kernel package.
    boot_once "$image" powercut-boot1 --cut-on "BOARD-MARK kernel-v2-postinst"; o="$outcome"
    check "power cut in the middle of the kernel install" equals "$o" killed
    # Read as the board finds it at its next mount, from a recovered copy, so that the next boot still does
    # its own recovery.
    local after_cut="$run_dir/powercut-after-cut.img"
    cp --sparse=always "$image" "$after_cut"
    board_image_recover_journal "$after_cut"
    check "result file parses after the cut" parses_as_json_object "$after_cut" "$RESULT"
    check "configuration parses after the cut" parses_as_json_object "$after_cut" "$CONFIG"
    rm -f "$after_cut"

    for n in 2 3 4 5; do
        boot_once "$image" "powercut-boot$n"; last="$outcome"
        outcomes+="$last "
        [[ "$last" == reboot ]] || break
    done
    check "boots after the cut converge to a hand-over (outcomes: $outcomes)" equals "$last" poweroff
    check "result file parses at the end" parses_as_json_object "$image" "$RESULT"
    check "configuration parses at the end" parses_as_json_object "$image" "$CONFIG"
    check "camera application started once" equals "$(tarvex_starts "$image")" 1
    check_full_update_applied "$image"
    check_system_files_in_place "$image"
}

packages_tried() { sudo_count "$1" "COMMAND=/usr/bin/apt-get -y install"; }
kernel_installs() { sudo_count "$1" "dpkg -i $KERNEL_DEB"; }

# The board's package source is not there at its first log-in (a medium not
# plugged in, a network not up): apt has nothing to install from. It is back
# for the next start, which must finish the work the first one could not.
scenario_offline_repository_missing_at_first_start() {
    local image o1 o2 o3 pkg
    image="$(new_image norepo)"
    updater_result_from_111 "$image"
    configuration_with_due_sections "$image" Apt_Get
    # With the repository gone the lists service fails at boot, so apt knows
    # no package and every install ends with "Unable to locate package".
    board_image_rename "$image" "$REPO" "$REPO.unplugged"

    boot_once "$image" norepo-boot1; o1="$outcome"
    check "apt found no package at the first start" \
        contains "$(board_image_text "$image" "$JOURNAL")" "Unable to locate package librga2"
    check "the three packages were tried" equals "$(packages_tried "$image")" 3
    check "journal holds the failed install with apt's status" \
        contains "$(journal_summary "$image" commands)" "exit 100: sudo apt-get -y install avahi-utils"
    check "first boot hands over without a reboot and powers off" equals "$o1" poweroff
    check "camera application started in the first boot" camera_started_in_last_boot "$image"
    check "no package installed at the first start" equals "$(board_image_pkg_state "$image" librga2)" "not-known"
    check "Apt_Get still due after the failed start" equals "$(json_at "$image" "$CONFIG" Apt_Get.NeedUpdate)" true
    check "result file still says downloaded after the failed start" equals "$(json_at "$image" "$RESULT" OTADownloaded)" true
    check "first attempt counted for 1.1.1" equals "$(json_at "$image" "$RESULT" UpdateAttempts.FromVersion)" '"1.1.1"'
    check "first attempt counted once" equals "$(json_at "$image" "$RESULT" UpdateAttempts.Count)" 1

    # The repository is back; the lists service indexes it at the next boot,
    # as apt-get update would once the medium is in again.
    board_image_rename "$image" "$REPO.unplugged" "$REPO"
    board_image_rm "$image" /var/lib/board/apt-lists-ready

    boot_once "$image" norepo-boot2; o2="$outcome"
    check "second boot installs the packages and reboots" equals "$o2" reboot
    for pkg in librga2 avahi-daemon avahi-utils; do
        check "$pkg installed at the second start" equals "$(board_image_pkg_state "$image" "$pkg")" "ii 99.1-board"
    done
    check "Apt_Get marked done" equals "$(json_at "$image" "$CONFIG" Apt_Get.NeedUpdate)" false
    check "camera application not started in the rebooting boot" equals "$(tarvex_starts "$image")" 1

    boot_once "$image" norepo-boot3; o3="$outcome"
    check "third boot hands over and powers off" equals "$o3" poweroff
    check "camera application started in the third boot" camera_started_in_last_boot "$image"
    check "camera application started once per hand-over" equals "$(tarvex_starts "$image")" 2
    check "packages not installed again after they were" equals "$(packages_tried "$image")" 6
    check "result file says OTADownloaded false" equals "$(json_at "$image" "$RESULT" OTADownloaded)" false
    check "attempts still counted for 1.1.1" equals "$(json_at "$image" "$RESULT" UpdateAttempts.FromVersion)" '"1.1.1"'
    check "the failed attempt stays the only one counted" equals "$(json_at "$image" "$RESULT" UpdateAttempts.Count)" 1
    check "no section named as failed" one_of "$(json_at "$image" "$RESULT" FailedSections)" absent "[]"
    check "kernel left alone" equals "$(board_image_pkg_state "$image" linux-image-legacy-rockchip-rk3588)" "ii 1"
    check "journal tells how each start ended" \
        equals "$(journal_summary "$image" handovers)" "camera application, reboot, camera application"
}

# The kernel package file is corrupt: nothing may be removed for a package
# that cannot be installed, and nothing done is worth a reboot.
scenario_corrupt_kernel_package_file() {
    local image o1 size
    image="$(new_image badkernel)"
    updater_result_from_111 "$image"
    configuration_with_due_sections "$image" Kernel
    # As a power cut leaves a file being written: its size is there, its
    # blocks never reached the disk and read back as zeros.
    size="$(board_image_cat "$image" "$KERNEL_DEB" | wc -c)"
    head -c "$size" /dev/zero > "$run_dir/corrupt-kernel.deb"
    board_image_put "$image" "$run_dir/corrupt-kernel.deb" "$KERNEL_DEB" 1000 1000 644

    boot_once "$image" badkernel-boot1; o1="$outcome"
    check "boot hands over without a reboot and powers off" equals "$o1" poweroff
    check "camera application started in that boot" camera_started_in_last_boot "$image"
    check "old kernel package not purged" equals "$(sudo_count "$image" "COMMAND=/usr/bin/apt purge")" 0
    check "corrupt package not handed to dpkg" equals "$(kernel_installs "$image")" 0
    check "old kernel package still installed" equals "$(board_image_pkg_state "$image" linux-image-legacy-rockchip-rk3588)" "ii 1"
    check "Kernel still due" equals "$(json_at "$image" "$CONFIG" Kernel.NeedUpdate)" true
    check "result file still says downloaded" equals "$(json_at "$image" "$RESULT" OTADownloaded)" true
    check "failed attempt counted once" equals "$(json_at "$image" "$RESULT" UpdateAttempts.Count)" 1
    check "journal holds dpkg-deb refusing the file" contains "$(journal_summary "$image" commands)" \
        "exit 2: dpkg-deb --field $KERNEL_DEB Package Version Architecture"
    check "journal tells the start handed over to the camera application" \
        equals "$(journal_summary "$image" handovers)" "camera application"
    check "result file names the package not used" \
        contains "$(json_at "$image" "$RESULT" FailedItems)" "Kernel package not used: $KERNEL_DEB"
}

# --- kernel installs that meet other processes, a log-out, a power cut and a full disk -------------
readonly SCRIPTS_LOG=/var/log/board/install-scripts.log
# A package whose scripts take their time and note, with the boot, when each install begins and ends: the
# host tells from that whether two installs ever overlapped. The pre-install script names itself on the
# console, a moment at which to cut the power.
# A package whose scripts take their time: its pre-install script by default, its configuration (the
# post-install script) when the fifth argument is "configure". Each notes when its install begins and ends.
make_slow_deb() {
    local name="$1" version="$2" out="$3" pause="$4" slow="${5:-preinst}" pkg begin end
    pkg="$(mktemp -d "$run_dir/deb.XXXXXX")"
    mkdir -p "$pkg/DEBIAN" "$pkg/usr/share/board-dummy"
    echo "$name $version" > "$pkg/usr/share/board-dummy/$name"
    printf 'Package: %s\nVersion: %s\nArchitecture: all\nMaintainer: Board test machine <board@localhost>\nDescription: slow stand-in for %s\n' \
        "$name" "$version" "$name" > "$pkg/DEBIAN/control"
    begin="$(printf 'echo "begin %s $(cat /proc/sys/kernel/random/boot_id)" >> %s\nsync\necho "BOARD-MARK %s-%s" > /dev/console\nsleep %s\n' \
        "$name" "$SCRIPTS_LOG" "$name" "$slow" "$pause")"
    end="$(printf 'echo "end %s $(cat /proc/sys/kernel/random/boot_id)" >> %s\nsync\n' "$name" "$SCRIPTS_LOG")"
    if [[ $slow == configure ]]; then
        printf '#!/bin/sh\nexit 0\n' > "$pkg/DEBIAN/preinst"
        printf '#!/bin/sh\n[ "$1" = configure ] || exit 0\n%s\n%s\nexit 0\n' "$begin" "$end" > "$pkg/DEBIAN/postinst"
    else
        printf '#!/bin/sh\n%s\nexit 0\n' "$begin" > "$pkg/DEBIAN/preinst"
        printf '#!/bin/sh\n[ "$1" = configure ] && %s\nexit 0\n' "$end" > "$pkg/DEBIAN/postinst"
    fi
    chmod 0755 "$pkg/DEBIAN/preinst" "$pkg/DEBIAN/postinst"
    dpkg-deb --root-owner-group -Zgzip --build "$pkg" "$out" >/dev/null
    rm -rf "$pkg"
}
slow_kernel_package() {
    local file
    file="$run_dir/$(basename "$1" .img).slow-kernel.deb"
    make_slow_deb linux-image-legacy-rockchip-rk3588 2 "$file" "$2"
    board_image_put "$1" "$file" "$KERNEL_DEB" 1000 1000 644
}
# The way the tool is started at log-in, replaced for one scenario.
start_tool_with() {
    local script="$run_dir/$(basename "$1" .img).start-tool.sh"
    printf '#!/bin/bash\nlog=/var/log/board/driver.log\n%s\n' "$2" > "$script"
    board_image_put "$1" "$script" /usr/local/lib/board/start-tool.sh 0 0 755
}
# Within each boot every install that began ended before the next began (a power cut may leave one open).
installs_one_at_a_time() {
    board_image_text "$1" "$SCRIPTS_LOG" | awk '
        $1 == "begin" { if (open == $3) bad = 1; open = $3 }
        $1 == "end"   { if (open == "") bad = 1; open = "" }
        END { exit bad }'
}
installs_ended() { board_image_text "$1" "$SCRIPTS_LOG" | grep -c "^end $2 " || true; }
journal_has() { contains "$(board_image_text "$1" "$JOURNAL")" "\"event\":\"$2\""; }

# Another process (an engineer's install) holds dpkg's lock when the Kernel step comes: the start waits for
# it, says so, and installs once it is free.
scenario_dpkg_lock_held_during_kernel_step() {
    local image o1 o2
    image="$(new_image dpkglock)"
    updater_result_from_111 "$image"
    configuration_with_due_sections "$image" Kernel
    slow_kernel_package "$image" 3
    make_slow_deb board-other 1 "$run_dir/board-other.deb" 40
    board_image_put "$image" "$run_dir/board-other.deb" /var/lib/board/board-other.deb 0 0 644
    start_tool_with "$image" '
sudo dpkg -i /var/lib/board/board-other.deb >> $log 2>&1 &
until grep -qs "^begin board-other" '"$SCRIPTS_LOG"'; do sleep 0.2; done
exec /opt/tarvell/update_check -r 1'

    boot_once "$image" dpkglock-boot1; o1="$outcome"
    check "the other install ended" equals "$(board_image_pkg_state "$image" board-other)" "ii 1"
    check "the start waited for dpkg's lock" journal_has "$image" waitingForPackageLock
    check "and went on once it was free" journal_has "$image" packageLocksFree
    check "kernel package version 2 installed" equals "$(board_image_pkg_state "$image" linux-image-legacy-rockchip-rk3588)" "ii 2"
    check "kernel installed once" equals "$(kernel_installs "$image")" 1
    check "one dpkg -i at a time" installs_one_at_a_time "$image"
    check "no install refused for the lock" lacks "$(board_image_text "$image" "$JOURNAL")" "frontend lock"
    check "first boot ends in the reboot after the install" equals "$o1" reboot
    check "Kernel marked done" equals "$(json_at "$image" "$CONFIG" Kernel.NeedUpdate)" false

    boot_once "$image" dpkglock-boot2; o2="$outcome"
    check "second boot hands over and powers off" equals "$o2" poweroff
    check "camera application started once" equals "$(tarvex_starts "$image")" 1
    check "result file says OTADownloaded false" equals "$(json_at "$image" "$RESULT" OTADownloaded)" false
}

# The autostart entry and a manual start 0.4 s apart: the second waits for the first, which installs and
# reboots; one install, never two at once.
scenario_two_starts_at_once() {
    local image o1 o2
    image="$(new_image twostarts)"
    updater_result_from_111 "$image"
    configuration_with_due_sections "$image" Kernel
    slow_kernel_package "$image" 15
    start_tool_with "$image" '
/opt/tarvell/update_check -r 1 &
sleep 0.4
/opt/tarvell/update_check -r 1
wait'

    boot_once "$image" twostarts-boot1; o1="$outcome"
    check "first boot ends in one reboot" equals "$o1" reboot
    check "the second start waited for the first" journal_has "$image" waiting
    check "kernel package version 2 installed" equals "$(board_image_pkg_state "$image" linux-image-legacy-rockchip-rk3588)" "ii 2"
    check "kernel installed once" equals "$(kernel_installs "$image")" 1
    check "one dpkg -i at a time" installs_one_at_a_time "$image"
    check "configuration parses" parses_as_json_object "$image" "$CONFIG"
    check "Kernel marked done" equals "$(json_at "$image" "$CONFIG" Kernel.NeedUpdate)" false

    boot_once "$image" twostarts-boot2; o2="$outcome"
    check "second boot hands over and powers off" equals "$o2" poweroff
    check "kernel not installed again" equals "$(kernel_installs "$image")" 1
    # Both starts of the second boot find nothing left to do; each hands over once.
    check "camera application started once a start, in the second boot" equals "$(tarvex_starts "$image")" 2
    check "journal tells how each start ended" \
        equals "$(journal_summary "$image" handovers)" "reboot, camera application, camera application"
}

# A log-out during dpkg -i: SIGTERM and SIGHUP, then SIGKILL a moment later, as a session that does not
# wait; at once a new start. The install runs on and ends; the new start waits for it, then installs the
# package again, alone, and reboots.
scenario_sigterm_during_kernel_install_and_new_start() {
    local image o1 o2
    image="$(new_image sigterm)"
    updater_result_from_111 "$image"
    configuration_with_due_sections "$image" Kernel
    slow_kernel_package "$image" 25
    start_tool_with "$image" '
/opt/tarvell/update_check -r 1 &
tool=$!
until grep -qs "^begin linux-image" '"$SCRIPTS_LOG"'; do sleep 0.2; done
kill -TERM $tool; kill -HUP $tool
sleep 2
kill -KILL $tool
wait $tool
echo "first start ended: $?" >> $log
exec /opt/tarvell/update_check -r 1'

    boot_once "$image" sigterm-boot1; o1="$outcome"
    check "the first start was asked to end" journal_has "$image" endAsked
    check "the new start waited for the earlier install" contains "$(board_image_text "$image" "$JOURNAL")" '"earlierInstall":true'
    check "both installs ended" equals "$(installs_ended "$image" linux-image-legacy-rockchip-rk3588)" 2
    check "one dpkg -i at a time" installs_one_at_a_time "$image"
    check "no install refused for the lock" lacks "$(board_image_text "$image" "$JOURNAL")" "frontend lock"
    check "kernel package version 2 installed" equals "$(board_image_pkg_state "$image" linux-image-legacy-rockchip-rk3588)" "ii 2"
    check "boot ends in the reboot after the install" equals "$o1" reboot
    check "Kernel marked done" equals "$(json_at "$image" "$CONFIG" Kernel.NeedUpdate)" false

    boot_once "$image" sigterm-boot2; o2="$outcome"
    check "second boot hands over and powers off" equals "$o2" poweroff
    check "camera application started once" equals "$(tarvex_starts "$image")" 1
}

# The power goes while dpkg unpacks the new kernel (its pre-install script runs): dpkg's records are left
# half-done. The next boot completes them, installs the package again and reboots; the board never
# restarts on a half-installed kernel.
scenario_power_cut_during_dpkg_unpack() {
    local image o n outcomes="" last=""
    image="$(new_image unpackcut)"
    updater_result_from_111 "$image"
    configuration_with_due_sections "$image" Kernel
    slow_kernel_package "$image" 10

    boot_once "$image" unpackcut-boot1 --cut-on "BOARD-MARK linux-image-legacy-rockchip-rk3588-preinst"; o="$outcome"
    check "power cut in the kernel's unpack" equals "$o" killed
    for n in 2 3 4; do
        boot_once "$image" "unpackcut-boot$n"; last="$outcome"
        outcomes+="$last "
        [[ "$last" == reboot ]] || break
    done
    check "boots after the cut converge to a hand-over (outcomes: $outcomes)" equals "$last" poweroff
    check "kernel package version 2 installed" equals "$(board_image_pkg_state "$image" linux-image-legacy-rockchip-rk3588)" "ii 2"
    check "one dpkg -i at a time" installs_one_at_a_time "$image"
    check "every reboot came after an install that ended" equals "$(installs_ended "$image" linux-image-legacy-rockchip-rk3588)" 1
    check "result file parses" parses_as_json_object "$image" "$RESULT"
    check "configuration parses" parses_as_json_object "$image" "$CONFIG"
    check "Kernel marked done" equals "$(json_at "$image" "$CONFIG" Kernel.NeedUpdate)" false
    check "result file says OTADownloaded false" equals "$(json_at "$image" "$RESULT" OTADownloaded)" false
    check "camera application started once" equals "$(tarvex_starts "$image")" 1
}

# The partition that holds the state files is full: nothing privileged runs, the result file keeps what it
# held, the folder is named, and the camera application starts.
scenario_full_partition_holding_state_files() {
    local image o1 tree part free part_after
    image="$(new_image fullpart)"
    configuration_with_due_sections "$image" Kernel Lib
    tree="$run_dir/fullpart-tree" part="$run_dir/pellavo.img"
    mkdir -p "$tree"
    printf '{\n    "FromVersion": "1.1.1",\n    "OTADownloaded": true\n}\n' > "$tree/OTAMessage.result"
    chown -R 1000:1000 "$tree"
    rm -f "$part"
    mkfs.ext4 -q -F -O ^has_journal -m 0 -b 1024 -N 64 -E root_owner=1000:1000 -d "$tree" "$part" 2M
    free=$(( $(dumpe2fs -h "$part" 2>/dev/null | sed -n 's/^Free blocks: *//p') * 1024 - 24 * 1024 ))
    head -c "$free" /dev/zero | tr '\0' x > "$run_dir/filler"
    debugfs -w -R "write $run_dir/filler filler" "$part" >/dev/null 2>&1
    rm -f "$run_dir/filler"
    board_image_put "$image" "$part" /var/lib/board/pellavo.img 0 0 644
    printf '/dev/vda / ext4 rw,errors=remount-ro 0 1\n/var/lib/board/pellavo.img /usr/local/Pellavo ext4 loop 0 0\n' > "$run_dir/fullpart.fstab"
    board_image_put "$image" "$run_dir/fullpart.fstab" /etc/fstab 0 0 644

    boot_once "$image" fullpart-boot1; o1="$outcome"
    part_after="$run_dir/pellavo-after.img"
    board_image_cat "$image" /var/lib/board/pellavo.img > "$part_after"
    check "boot hands over and powers off" equals "$o1" poweroff
    check "the state folder was that partition" contains "$(board_image_text "$image" /var/log/board/update_check.log)" \
        "Not enough free space in /usr/local/Pellavo"
    check "result file kept as it was" equals "$(board_image_cat "$part_after" /OTAMessage.result)" "$(cat "$tree/OTAMessage.result")"
    check "configuration kept" equals "$(json_at "$image" "$CONFIG" Kernel.NeedUpdate)" true
    check "nothing privileged but the camera application" equals "$(sudo_count "$image" "COMMAND=")" 1
    check "camera application started" camera_started_in_last_boot "$image"
    check "old kernel package still installed" equals "$(board_image_pkg_state "$image" linux-image-legacy-rockchip-rk3588)" "ii 1"
}

# The entries of a folder of the image, a name a line.
image_folder_names() {
    debugfs -R "ls -p \"$2\"" "$1" 2>/dev/null | awk -F/ 'NF > 5 && $6 != "." && $6 != ".." { print $6 }'
}

# The system partition is nearly full when the libraries are due: the Lib section finds no room for them
# and changes nothing, the camera application starts on its old libraries, and once there is room again
# the next start installs them.
scenario_nearly_full_system_partition_during_the_libraries() {
    local image o1 o2 lib old="$run_dir/fullsys-old"
    local libs=(librockchip_vpu.so.0 librockchip_mpp.so.0 libqelv_rockchip_mpp.so.0 libqelv_rockchip_vpu.so.0 librga.so.2)
    image="$(new_image fullsys)"
    updater_result_from_111 "$image"
    configuration_with_due_sections "$image" Lib
    mkdir -p "$old"
    for lib in "${libs[@]}"; do
        echo "board old $lib" > "$old/$lib"
        board_image_put "$image" "$old/$lib" "$LIBDIR/$lib" 0 0 644
    done
    # The stand-in camera application notes what the libraries it would load hold when it starts.
    printf '%s\n' '#!/bin/sh' \
        'echo "started boot=$(cat /proc/sys/kernel/random/boot_id) uid=$(id -u) args=$*" >> /var/log/board/tarvex-started.log' \
        "for lib in ${libs[*]}; do echo \"loads \$lib: \$(cat $LIBDIR/\$lib)\"; done >> /var/log/board/tarvex-libraries.log" \
        'sync' > "$run_dir/fullsys-Tarvex"
    board_image_put "$image" "$run_dir/fullsys-Tarvex" "$APP/Tarvex" 0 0 755
    # Right before the first start the root file system is left with 600 KiB for the desktop user: a file
    # whose blocks are allocated without being written, so the image stays small. It goes once the tool
    # has ended, and the next boot starts the tool with room again. journald keeps its log in memory on this
    # board: growing its file on the disk takes megabytes at once, which would leave the tool no room at all.
    printf '[Journal]\nStorage=volatile\n' > "$run_dir/fullsys-journald.conf"
    board_image_put "$image" "$run_dir/fullsys-journald.conf" /etc/systemd/journald.conf 0 0 644
    start_tool_with "$image" '
if [ ! -e /home/camera/filled-once ]; then
    touch /home/camera/filled-once
    room() { echo $(( $(stat -f -c %a /) * $(stat -f -c %S /) )); }
    fallocate -l $(( $(room) - 600 * 1024 )) /home/camera/filler
    echo "free for the desktop user before the tool: $(room)" >> /var/log/board/fill.log
fi
/opt/tarvell/update_check -r 1
rm -f /home/camera/filler'

    boot_once "$image" fullsys-boot1; o1="$outcome"
    check "the partition was nearly full for the tool" \
        contains "$(board_image_text "$image" /var/log/board/fill.log)" "free for the desktop user before the tool: "
    check "boot hands over without a reboot and powers off" equals "$o1" poweroff
    check "camera application started" camera_started_in_last_boot "$image"
    for lib in "${libs[@]}"; do
        check "old $lib whole" same_content "$image" "$LIBDIR/$lib" "$old/$lib"
        check "camera application started on the old $lib" \
            contains "$(board_image_text "$image" /var/log/board/tarvex-libraries.log)" "loads $lib: board old $lib"
    done
    check "no library copied" equals "$(sudo_count "$image" "$APP/Lib/")" 0
    check "no temporary left in $LIBDIR" lacks "$(image_folder_names "$image" "$LIBDIR")" "update_check-new"
    check "journal says there was no room" contains "$(board_image_text "$image" "$JOURNAL")" \
        "not enough free space for the new files in $LIBDIR"
    check "Lib still due" equals "$(json_at "$image" "$CONFIG" Lib.NeedUpdate)" true
    check "failed attempt counted once" equals "$(json_at "$image" "$RESULT" UpdateAttempts.Count)" 1

    check "the filler went after the tool" bash -c '! board_image_exists "$1" /home/camera/filler' _ "$image"
    boot_once "$image" fullsys-boot2; o2="$outcome"
    check "with room again the next boot installs the libraries and reboots" equals "$o2" reboot
    for lib in "${libs[@]}"; do
        check "library $lib installed" same_content "$image" "$LIBDIR/$lib" "$payload/Lib/$lib"
    done
    check "no temporary left in $LIBDIR after the install" lacks "$(image_folder_names "$image" "$LIBDIR")" "update_check-new"
    check "Lib marked done" equals "$(json_at "$image" "$CONFIG" Lib.NeedUpdate)" false
    check "camera application not started again in the rebooting boot" equals "$(tarvex_starts "$image")" 1
}

# The system journal's entries (journalctl -o json), one a line: identifier, event, section, exit status.
journal_entries() {
    python3 -c '
import json, sys
for line in sys.stdin:
    try:
        entry = json.loads(line)
    except ValueError:
        continue
    print(" ".join(str(entry.get(key, "-")) for key in
                   ("SYSLOG_IDENTIFIER", "UPDATE_CHECK_EVENT", "UPDATE_CHECK_SECTION", "UPDATE_CHECK_EXIT_STATUS")))'
}

# Every journal event also reaches the board's journald: after an update whose package installs fail,
# `journalctl -t update_check` lists the start, the failures with their section and exit status, and the
# hand-over, and with UPDATE_CHECK_EVENT=failure the failures alone; `update_check --journal` on the board
# tells the same in words.
scenario_system_journal_lists_the_update() {
    local image o1 entries failures report
    image="$(new_image sysjournal)"
    updater_result_from_111 "$image"
    configuration_with_due_sections "$image" Apt_Get
    board_image_rename "$image" "$REPO" "$REPO.unplugged"
    start_tool_with "$image" '
/opt/tarvell/update_check -r 1
sudo journalctl -t update_check -o json > /var/log/board/journalctl.json 2>&1
sudo journalctl -t update_check UPDATE_CHECK_EVENT=failure -o json > /var/log/board/journalctl-failures.json 2>&1
/opt/tarvell/update_check --journal > /var/log/board/journal-report.txt 2>&1'

    boot_once "$image" sysjournal-boot1; o1="$outcome"
    check "boot hands over without a reboot and powers off" equals "$o1" poweroff
    entries="$(board_image_text "$image" /var/log/board/journalctl.json | journal_entries)"
    echo "$entries" > "$run_dir/sysjournal.entries"
    check "journalctl lists the start" contains "$entries" "update_check start - -"
    check "journalctl lists the plan" contains "$entries" "update_check plan - -"
    check "journalctl lists the failed install with its section and exit status" \
        contains "$entries" "update_check failure Apt_Get 100"
    check "journalctl lists the section's end" contains "$entries" "update_check sectionEnded Apt_Get -"
    check "journalctl lists the hand-over" contains "$entries" "update_check handover - -"
    check "every journal event reached journalctl" equals "$(grep -c . <<<"$entries")" \
        "$(board_image_text "$image" "$JOURNAL" | grep -c '"event"')"
    failures="$(board_image_text "$image" /var/log/board/journalctl-failures.json | journal_entries)"
    echo "$failures" > "$run_dir/sysjournal.failures"
    check "journalctl with UPDATE_CHECK_EVENT=failure lists the failed install" \
        contains "$failures" "update_check failure Apt_Get 100"
    check "journalctl with UPDATE_CHECK_EVENT=failure lists every failure and nothing else" equals \
        "$(grep -c . <<<"$failures")/$(grep -c ' failure ' <<<"$failures")" \
        "$(board_image_text "$image" "$JOURNAL" | grep -c '"event":"failure"')/$(grep -c ' failure ' <<<"$entries")"
    report="$(board_image_text "$image" /var/log/board/journal-report.txt)"
    echo "$report" > "$run_dir/sysjournal.report"
    check "the reader tells the failed section" contains "$report" "Apt_Get: failed"
    check "the reader tells the command, its status and its last line" contains "$report" \
        "installing the system package librga2: exit 100: E: Unable to locate package librga2"
    check "the reader tells the next start" contains "$report" "The next start will try Apt_Get (from version 1.1.1): attempt 2 of 3."
    check "the result file gives the reason beside the exit status" \
        contains "$(json_at "$image" "$RESULT" FailedItems)" "(exit 100): E: Unable to locate package librga2"
}

# A board whose session speaks German (the language of the log-in, and LANGUAGE as a desktop sets it): the
# packages are installed by a real apt-get under the real sudo, which keeps the tool's C locale for it and
# for dpkg beneath it, and nothing of LANGUAGE. A hook of dpkg's notes the variables it was started with.
scenario_commands_in_the_c_locale_on_a_german_board() {
    local image o1 variables pkg
    image="$(new_image german)"
    updater_result_from_111 "$image"
    configuration_with_due_sections "$image" Apt_Get
    printf '%s\n' "DPkg::Pre-Invoke { \"env | grep -E '^(LC_ALL|LANG|LANGUAGE)=' | sort | paste -sd ' ' - >> /var/log/board/dpkg-language.log\"; };" \
        > "$run_dir/german.apt-hook.conf"
    board_image_put "$image" "$run_dir/german.apt-hook.conf" /etc/apt/apt.conf.d/99board-language 0 0 644
    start_tool_with "$image" 'LANG=de_DE.UTF-8 LANGUAGE=de:en exec /opt/tarvell/update_check -r 1'

    boot_once "$image" german-boot1; o1="$outcome"
    check "boot installs the packages and reboots" equals "$o1" reboot
    for pkg in librga2 avahi-daemon avahi-utils; do
        check "$pkg installed" equals "$(board_image_pkg_state "$image" "$pkg")" "ii 99.1-board"
    done
    variables="$(board_image_text "$image" /var/log/board/dpkg-language.log)"
    echo "$variables" > "$run_dir/german.dpkg-language.log"
    check "dpkg ran for each package" equals "$(grep -c . <<<"$variables")" 3
    check "dpkg ran in the C locale, the board's LANG beside it, without LANGUAGE" \
        equals "$(sort -u <<<"$variables")" "LANG=de_DE.UTF-8 LC_ALL=C.UTF-8"
}

# A kernel package whose configuration always fails (its post-install script exits 1 after a while): what
# a power cut during its dpkg -i leaves half-configured can then not be completed.
failing_kernel_package() {
    local pkg
    pkg="$(mktemp -d "$run_dir/deb.XXXXXX")"
    mkdir -p "$pkg/DEBIAN" "$pkg/usr/share/board-dummy"
    echo "kernel 2" > "$pkg/usr/share/board-dummy/linux-image-legacy-rockchip-rk3588"
    printf 'Package: linux-image-legacy-rockchip-rk3588\nVersion: 2\nArchitecture: all\nMaintainer: Board test machine <board@localhost>\nDescription: kernel whose configuration fails\n' \
        > "$pkg/DEBIAN/control"
    printf '#!/bin/sh\n[ "$1" = configure ] || exit 0\necho "BOARD-MARK failing-kernel-postinst" > /dev/console\nsleep 10\necho "configuration of the kernel failed" >&2\nexit 1\n' \
        > "$pkg/DEBIAN/postinst"
    chmod 0755 "$pkg/DEBIAN/postinst"
    dpkg-deb --root-owner-group -Zgzip --build "$pkg" "$run_dir/failing-kernel.deb" >/dev/null
    rm -rf "$pkg"
    board_image_put "$1" "$run_dir/failing-kernel.deb" "$KERNEL_DEB" 1000 1000 644
}

# The power goes while dpkg configures the new kernel; at the next start dpkg's records are completed first,
# and that fails. The kernel package stays half-configured: the board must not reboot on it, nor start the
# camera application; the dialog stays and names the package's state. The boot is cut once the tool has
# said so, as the engineer would find the board.
scenario_power_cut_then_failing_configure() {
    local image o1 o2 journal
    image="$(new_image failconf)"
    updater_result_from_111 "$image"
    configuration_with_due_sections "$image" Kernel Lib
    failing_kernel_package "$image"
    start_tool_with "$image" '
/opt/tarvell/update_check -r 1 &
tool=$!
until grep -qs "\"event\":\"kernelNotInstalled\"" '"$JOURNAL"'; do
    kill -0 $tool 2>/dev/null || exit 0
    sleep 0.5
done
sleep 2; sync
sudo sh -c "echo BOARD-MARK dialog-stays > /dev/console"
wait $tool'

    boot_once "$image" failconf-boot1 --cut-on "BOARD-MARK failing-kernel-postinst"; o1="$outcome"
    check "power cut while the kernel is configured" equals "$o1" killed
    # dpkg's records are read, and one may be written, as the next mount finds them: after its journal's
    # replay, which a write made before it would not survive.
    board_image_recover_journal "$image"
    # What dpkg's journal of changes holds after such a cut depends on where in its run it fell: a record
    # there makes the next start complete dpkg's records first, as after a cut during any dpkg run.
    if ! debugfs -R "ls -p /var/lib/dpkg/updates" "$image" 2>/dev/null | awk -F/ '$6 ~ /^[0-9]+$/ { found = 1 } END { exit !found }'; then
        : > "$run_dir/empty-update"
        board_image_put "$image" "$run_dir/empty-update" /var/lib/dpkg/updates/0000 0 0 644
    fi

    boot_once "$image" failconf-boot2 --cut-on "BOARD-MARK dialog-stays"; o2="$outcome"
    board_image_recover_journal "$image"
    journal="$(board_image_text "$image" "$JOURNAL")"
    check "the dialog stayed: no reboot, no power-off" equals "$o2" killed
    check "dpkg's records were completed first" contains "$(board_image_text "$image" /var/log/board/sudo.log)" "dpkg --configure -a"
    check "the completion failed" contains "$(journal_summary "$image" commands)" "exit 1: sudo dpkg --configure -a"
    check "the kernel package is half-configured" equals "$(board_image_pkg_state "$image" linux-image-legacy-rockchip-rk3588)" "iF 2"
    check "its state is journaled" contains "$journal" '"state":"iF"'
    check "and named in the dialog" contains "$journal" "State of linux-image-legacy-rockchip-rk3588: half configured (iF)"
    check "the result file says the kernel is not installed" equals "$(json_at "$image" "$RESULT" KernelNotInstalled)" true
    check "Lib not started" equals "$(json_at "$image" "$CONFIG" Lib.NeedUpdate)" true
    check "camera application not started" equals "$(tarvex_starts "$image")" 0
    check "no reboot asked" lacks "$(board_image_text "$image" /var/log/board/sudo.log)" "reboot -nf"
}

# A package whose post-install script takes a minute, longer than Apt_Get's time limit of 20 s: the tool
# ends apt-get at its limit while dpkg configures the package, and dpkg runs on beneath it. Lib is done and
# wants a reboot; the reboot waits for dpkg (owed, the camera application started). The next start reboots
# first; by the end of the start after it the package is configured (by the dpkg that outlived apt-get, or
# by the completion of dpkg's records under their own limit).
slow_repository() {
    local image="$1" repo="$run_dir/slow-repo" name
    mkdir -p "$repo"
    make_slow_deb librga2 99.2-board "$repo/librga2_99.2-board_all.deb" 60 configure
    for name in avahi-daemon avahi-utils; do
        make_slow_deb "$name" 99.2-board "$repo/${name}_99.2-board_all.deb" 0 configure
    done
    (cd "$repo" && dpkg-scanpackages --multiversion . /dev/null > Packages 2>/dev/null && gzip -9kf Packages)
    for name in "$repo"/*; do
        board_image_put "$image" "$name" "$REPO/$(basename "$name")" 0 0 644
    done
    board_image_rm "$image" /var/lib/board/apt-lists-ready
}
scenario_maintainer_script_outlasts_apt_limit() {
    local image o1 o2 o3 journal
    image="$(new_image aptlimit)"
    updater_result_from_111 "$image"
    python3 -c '
import json
config = {"ConfigVariant": "current"}
for section in ("Kernel", "AutoRun", "Apt_Get", "Driver", "Lib"):
    config[section] = {"NeedUpdate": section in ("Apt_Get", "Lib"), "BeforeVersion": "1.1.6"}
config["Apt_Get"]["TimeLimitSeconds"] = 20
print(json.dumps(config, indent=4))' > "$run_dir/aptlimit.config.json"
    board_image_put "$image" "$run_dir/aptlimit.config.json" "$CONFIG" 1000 1000 644
    slow_repository "$image"
    # The board stays on after the tool has handed over; here it powers off once dpkg has ended too.
    start_tool_with "$image" '
/opt/tarvell/update_check -r 1
status=$?
while grep -qsx dpkg /proc/[0-9]*/comm; do sleep 1; done
sync
exit $status'

    boot_once "$image" aptlimit-boot1; o1="$outcome"
    journal="$(board_image_text "$image" "$JOURNAL")"
    check "apt-get was ended at its limit" contains "$journal" '"outcome":"timeLimit"'
    check "while dpkg ran librga2's configuration" contains "$(board_image_text "$image" "$SCRIPTS_LOG")" "begin librga2"
    check "no reboot while dpkg ran: the boot powers off" equals "$o1" poweroff
    check "the reboot was held back for dpkg's lock" contains "$journal" '"dpkgLock":true'
    check "a reboot is owed" equals "$(json_at "$image" "$RESULT" RebootOwed)" true
    check "Lib marked done" equals "$(json_at "$image" "$CONFIG" Lib.NeedUpdate)" false
    check "camera application started" camera_started_in_last_boot "$image"
    check "no reboot asked" lacks "$(board_image_text "$image" /var/log/board/sudo.log)" "reboot -nf"

    boot_once "$image" aptlimit-boot2; o2="$outcome"
    check "the next start reboots first" equals "$o2" reboot
    check "the owed reboot is no longer recorded" equals "$(json_at "$image" "$RESULT" RebootOwed)" absent

    boot_once "$image" aptlimit-boot3; o3="$outcome"
    check "librga2 installed and configured" equals "$(board_image_pkg_state "$image" librga2)" "ii 99.2-board"
    check "librga2's configuration ran to its end" one_of "$(installs_ended "$image" librga2)" 1 2
    check "Apt_Get marked done" equals "$(json_at "$image" "$CONFIG" Apt_Get.NeedUpdate)" false
    check "and the boot ends in its reboot" equals "$o3" reboot
}

# A log-out where logind ends every process of the session (KillUserProcesses=yes): the whole session
# scope, the tool, sudo and dpkg included, gets SIGTERM, and SIGKILL at the scope's stop limit. Here the
# session is a scope of its own that is stopped as logind stops one, while dpkg -i installs the kernel. The
# install completes, or the next start completes it, and no reboot comes before it has.
scenario_logout_killing_the_session_during_kernel_install() {
    local image o1 o2
    image="$(new_image killsession)"
    updater_result_from_111 "$image"
    configuration_with_due_sections "$image" Kernel
    slow_kernel_package "$image" 25
    # Only the first boot's session is ended; later boots start the tool as usual.
    start_tool_with "$image" '
if [ ! -e /var/lib/board/session-stopped ]; then
    sudo touch /var/lib/board/session-stopped
    sudo systemd-run --scope --unit=board-session -p TimeoutStopSec=90 \
        runuser -u camera -- env QT_QPA_PLATFORM=offscreen /opt/tarvell/update_check -r 1 &
    boot=$(cat /proc/sys/kernel/random/boot_id)
    until grep -qs "^begin linux-image.* $boot" '"$SCRIPTS_LOG"'; do sleep 0.2; done
    sudo systemctl stop board-session.scope
    echo "session stopped" >> $log
fi
exec /opt/tarvell/update_check -r 1'

    boot_once "$image" killsession-boot1; o1="$outcome"
    check "the first start was asked to end" journal_has "$image" endAsked
    check "every install that began ended" equals "$(installs_ended "$image" linux-image-legacy-rockchip-rk3588)" \
        "$(board_image_text "$image" "$SCRIPTS_LOG" | grep -c "^begin linux-image" || true)"
    check "one dpkg -i at a time" installs_one_at_a_time "$image"
    check "kernel package version 2 installed" equals "$(board_image_pkg_state "$image" linux-image-legacy-rockchip-rk3588)" "ii 2"
    check "the boot ends in a reboot once the kernel is installed" equals "$o1" reboot
    check "Kernel marked done" equals "$(json_at "$image" "$CONFIG" Kernel.NeedUpdate)" false

    boot_once "$image" killsession-boot2; o2="$outcome"
    check "second boot hands over and powers off" equals "$o2" poweroff
    check "camera application started once" equals "$(tarvex_starts "$image")" 1
}

# A kernel package whose pre-install script notes what dpkg was given as its standard input and output, as
# the real sudo passed them on from the tool.
readonly FDS_LOG=/var/log/board/install-fds.log
probing_kernel_package() {
    local pkg
    pkg="$(mktemp -d "$run_dir/deb.XXXXXX")"
    mkdir -p "$pkg/DEBIAN" "$pkg/usr/share/board-dummy"
    echo "kernel 2" > "$pkg/usr/share/board-dummy/linux-image-legacy-rockchip-rk3588"
    printf 'Package: linux-image-legacy-rockchip-rk3588\nVersion: 2\nArchitecture: all\nMaintainer: Board test machine <board@localhost>\nDescription: kernel that notes its standard streams\n' \
        > "$pkg/DEBIAN/control"
    printf '#!/bin/sh\necho "stdin=$(readlink /proc/$$/fd/0) stdout=$(readlink /proc/$$/fd/1)" >> %s\nexit 0\n' \
        "$FDS_LOG" > "$pkg/DEBIAN/preinst"
    chmod 0755 "$pkg/DEBIAN/preinst"
    dpkg-deb --root-owner-group -Zgzip --build "$pkg" "$run_dir/probing-kernel.deb" >/dev/null
    rm -rf "$pkg"
    board_image_put "$1" "$run_dir/probing-kernel.deb" "$KERNEL_DEB" 1000 1000 644
}
# /usr/local/Pellavo as an installer that runs as root leaves it: the folder root's, the state files in it
# the camera user's, rewritten in place. The tool cannot create its journal there, so it is there already.
pellavo_owned_by_root() {
    board_image_recover_journal "$1"
    debugfs -w -f - "$1" >/dev/null 2>&1 <<'CMDS'
sif /usr/local/Pellavo uid 0
sif /usr/local/Pellavo gid 0
CMDS
    : > "$run_dir/empty-journal"
    board_image_put "$1" "$run_dir/empty-journal" "$JOURNAL" 1000 1000 644
}

# Where /usr/local/Pellavo is root's, the locks go to /run/lock, where every account may create files.
# Another account (nobody) gets there before the tool at each boot. First it makes the folder the tool would
# make for itself: the start names it and changes nothing, the kernel stays due and no attempt is counted.
# Then it plants the lock files the tool once kept in /run/lock itself, the run lock a link to a file
# that root would create and the output a link to a file the tool would copy into its journal: the tool
# keeps to its own folder, installs the kernel, and neither link is followed. dpkg gets /dev/null as its
# input and the output file as its output through the board's real sudo (with its use_pty).
scenario_locks_planted_by_another_account() {
    local image o1 o2 o3 journal
    image="$(new_image planted)"
    updater_result_from_111 "$image"
    configuration_with_due_sections "$image" Kernel
    probing_kernel_package "$image"
    pellavo_owned_by_root "$image"
    printf 'secret of another account\n' > "$run_dir/planted-secret"
    board_image_put "$image" "$run_dir/planted-secret" /var/lib/board/secret 0 0 644
    start_tool_with "$image" '
if [ ! -e /var/lib/board/squatted ]; then
    sudo touch /var/lib/board/squatted
    sudo -u nobody mkdir -m 0777 /run/lock/update_check-1000
else
    sudo -u nobody sh -c "touch /run/lock/update_check.lock
        ln -s /var/lib/board/planted-target /run/lock/update_check.run.lock
        ln -s /var/lib/board/secret /run/lock/update_check.dpkg.log"
fi
exec /opt/tarvell/update_check -r 1'

    boot_once "$image" planted-boot1; o1="$outcome"
    journal="$(board_image_text "$image" "$JOURNAL")"
    check "the squatted folder is named as another user's" contains "$journal" \
        '"reason":"/run/lock/update_check-1000 belongs to another user (uid 65534)"'
    check "the start hands over without a reboot and powers off" equals "$o1" poweroff
    check "camera application started" camera_started_in_last_boot "$image"
    check "no command of the tool's but the camera application" \
        equals "$(journal_summary "$image" commands | grep -v "sudo /opt/tarvell/Tarvex -r 1" || true)" ""
    check "the kernel not installed" equals "$(kernel_installs "$image")" 0
    check "Kernel still due" equals "$(json_at "$image" "$CONFIG" Kernel.NeedUpdate)" true
    check "no failed attempt counted" equals "$(json_at "$image" "$RESULT" UpdateAttempts)" absent

    boot_once "$image" planted-boot2; o2="$outcome"
    journal="$(board_image_text "$image" "$JOURNAL")"
    check "the kernel is installed" equals "$(board_image_pkg_state "$image" linux-image-legacy-rockchip-rk3588)" "ii 2"
    check "the boot ends in the reboot after the install" equals "$o2" reboot
    check "Kernel marked done" equals "$(json_at "$image" "$CONFIG" Kernel.NeedUpdate)" false
    check "the install's output went to the tool's own folder" contains "$journal" \
        '"event":"kernelInstallOutput","file":"/run/lock/update_check-1000/update_check.dpkg.log"'
    check "dpkg's output reached the file through sudo" contains "$journal" \
        "Setting up linux-image-legacy-rockchip-rk3588 (2)"
    check "dpkg read /dev/null and wrote to the output file" contains "$(board_image_text "$image" "$FDS_LOG")" \
        "stdin=/dev/null stdout=/run/lock/update_check-1000/update_check.dpkg.log"
    check "the planted run lock's target was not created" bash -c '! board_image_exists "$1" /var/lib/board/planted-target' _ "$image"
    check "nothing of the planted output's target in the journal" lacks "$journal" "secret of another account"

    boot_once "$image" planted-boot3; o3="$outcome"
    check "third boot hands over and powers off" equals "$o3" poweroff
    check "camera application started once a start without a reboot" equals "$(tarvex_starts "$image")" 2
}

# Apt_Get fails in three starts (the package source is not there) and the tool gives the update up. A
# service engineer mends the cause and, as the desktop user, runs update_check --retry after the third start;
# the next start installs what was given up, and the reader says the update is finished. After the tool, each
# start notes the reader's line and its status; the retry runs in the start the host marks.
readonly STATUS_LOG=/var/log/board/status.log RETRY_LOG=/var/log/board/retry.log
status_line() { board_image_text "$1" "$STATUS_LOG" | head -n1; }
status_exit() { board_image_text "$1" "$STATUS_LOG" | sed -n 's/^exit=//p'; }
scenario_retry_after_the_update_was_given_up() {
    local image o1 o2 o3 o4 o5 pkg retry journal
    image="$(new_image retry)"
    updater_result_from_111 "$image"
    configuration_with_due_sections "$image" Apt_Get
    board_image_rename "$image" "$REPO" "$REPO.unplugged"
    start_tool_with "$image" '
/opt/tarvell/update_check -r 1
status=$?
{ /opt/tarvell/update_check --status; echo "exit=$?"; } > '"$STATUS_LOG"' 2>&1
if [ -e /var/lib/board/retry-asked ]; then
    { echo "uid=$(id -u)"; /opt/tarvell/update_check --retry; echo "exit=$?"; } > '"$RETRY_LOG"' 2>&1
fi
sync
exit $status'

    boot_once "$image" retry-boot1; o1="$outcome"
    check "first start fails and hands over" equals "$o1" poweroff
    check "first failed attempt counted" equals "$(json_at "$image" "$RESULT" UpdateAttempts.Count)" 1
    check "the reader: the next start tries again (exit 3)" equals "$(status_exit "$image")" 3
    boot_once "$image" retry-boot2; o2="$outcome"
    check "second start fails and hands over" equals "$o2" poweroff
    check "second failed attempt counted" equals "$(json_at "$image" "$RESULT" UpdateAttempts.Count)" 2

    : > "$run_dir/retry-asked"
    board_image_put "$image" "$run_dir/retry-asked" /var/lib/board/retry-asked 0 0 644
    boot_once "$image" retry-boot3; o3="$outcome"
    check "third start fails and hands over" equals "$o3" poweroff
    check "the reader says given up" contains "$(status_line "$image")" "state=givenUp"
    check "with status 4" equals "$(status_exit "$image")" 4
    check "the packages were tried in each start" equals "$(packages_tried "$image")" 9
    retry="$(board_image_text "$image" "$RETRY_LOG")"
    check "the retry ran as the desktop user" contains "$retry" "uid=1000"
    check "the retry ends with status 0" contains "$retry" "exit=0"
    check "it names what it armed" contains "$retry" "Armed for the next start: Apt_Get."
    check "and what the next start does" contains "$retry" "The next start will try Apt_Get (from version 1.1.1): attempt 1 of 3."
    check "Apt_Get due again" equals "$(json_at "$image" "$CONFIG" Apt_Get.NeedUpdate)" true
    check "the result file says downloaded again" equals "$(json_at "$image" "$RESULT" OTADownloaded)" true
    check "the attempts are no longer counted" equals "$(json_at "$image" "$RESULT" UpdateAttempts)" absent
    check "no section named as failed" equals "$(json_at "$image" "$RESULT" FailedSections)" absent
    check "the result file stays the desktop user's" equals "$(board_image_owner "$image" "$RESULT")" "1000 1000"
    check "the configuration stays the desktop user's" equals "$(board_image_owner "$image" "$CONFIG")" "1000 1000"
    journal="$(board_image_text "$image" "$JOURNAL")"
    check "the journal holds the retry with its user" contains "$journal" '"sections":["Apt_Get"]'
    check "made by uid 1000" contains "$(grep -F '"event":"retryArmed"' <<<"$journal")" '"uid":1000'

    # The cause mended: the package source is back, indexed again at the next boot.
    board_image_rm "$image" /var/lib/board/retry-asked
    board_image_rename "$image" "$REPO.unplugged" "$REPO"
    board_image_rm "$image" /var/lib/board/apt-lists-ready

    boot_once "$image" retry-boot4; o4="$outcome"
    check "the start after the retry installs the packages and reboots" equals "$o4" reboot
    for pkg in librga2 avahi-daemon avahi-utils; do
        check "$pkg installed after the retry" equals "$(board_image_pkg_state "$image" "$pkg")" "ii 99.1-board"
        check "$pkg's file as the repository's package holds it" \
            equals "$(board_image_cat "$image" "/usr/share/board-dummy/$pkg")" "$pkg 99.1-board"
    done
    check "Apt_Get marked done" equals "$(json_at "$image" "$CONFIG" Apt_Get.NeedUpdate)" false

    boot_once "$image" retry-boot5; o5="$outcome"
    check "the next start hands over and powers off" equals "$o5" poweroff
    check "camera application started in that start" camera_started_in_last_boot "$image"
    check "the reader says finished" contains "$(status_line "$image")" "state=finished"
    check "with status 0" equals "$(status_exit "$image")" 0
    check "result file says OTADownloaded false" equals "$(json_at "$image" "$RESULT" OTADownloaded)" false
    check "no section named as failed at the end" one_of "$(json_at "$image" "$RESULT" FailedSections)" absent "[]"
    check "packages not installed again" equals "$(packages_tried "$image")" 12
    check "journal tells how each start ended" equals "$(journal_summary "$image" handovers)" \
        "camera application, camera application, camera application, reboot, camera application"
}

scenarios=(
    scenario_from_107_without_result_file
    scenario_from_111_every_section_due
    scenario_power_cut_during_kernel_install
    scenario_offline_repository_missing_at_first_start
    scenario_corrupt_kernel_package_file
    scenario_dpkg_lock_held_during_kernel_step
    scenario_two_starts_at_once
    scenario_sigterm_during_kernel_install_and_new_start
    scenario_power_cut_during_dpkg_unpack
    scenario_full_partition_holding_state_files
    scenario_nearly_full_system_partition_during_the_libraries
    scenario_system_journal_lists_the_update
    scenario_commands_in_the_c_locale_on_a_german_board
    scenario_power_cut_then_failing_configure
    scenario_maintainer_script_outlasts_apt_limit
    scenario_logout_killing_the_session_during_kernel_install
    scenario_locks_planted_by_another_account
    scenario_retry_after_the_update_was_given_up
)
# BOARD_SCENARIOS (names separated by blanks) runs a subset while developing.
if [[ -n "${BOARD_SCENARIOS:-}" ]]; then read -ra scenarios <<<"$BOARD_SCENARIOS"; fi
# Scenarios run side by side, each on its own image and with files of its own: as many as the machine has
# pairs of cores (each board has two) and memory for (each has 1 GiB, and the host's tools some more), at
# least one. With fewer than four cores, two boards of one core each run side by side instead: a board's
# start-up and the host's reads of its disk between boots leave its second core idle most of the time.
# BOARD_JOBS sets the number, BOARD_VCPUS each board's cores. The output of each is printed whole, in the
# order of the list.
default_jobs() {
    local pairs=$(( $(nproc) / 2 )) memory
    memory=$(( $(sed -n 's/^MemAvailable: *\([0-9]*\) kB/\1/p' /proc/meminfo) / (1536 * 1024) ))
    (( pairs > 1 )) || pairs=2
    local jobs=$(( pairs < memory ? pairs : memory ))
    echo $(( jobs > 0 ? jobs : 1 ))
}
at_once="${BOARD_JOBS:-$(default_jobs)}"
if [[ -z "${BOARD_VCPUS:-}" ]]; then
    BOARD_VCPUS=$(( at_once * 2 > $(nproc) ? 1 : 2 ))
fi
export BOARD_VCPUS
board_log "${#scenarios[@]} scenarios, $at_once at a time; virtual cores of each board: $BOARD_VCPUS"
# Leaves "passed" or "failed" in the scenario's status file; a scenario whose own code fails (set -e)
# leaves none and counts as failed.
run_scenario() {
    local s="$1" started=$SECONDS
    echo "== $s"
    scenario_failed=0 scenario_stalled=0
    "$s"
    if (( scenario_failed )); then
        echo "== FAIL $s ($((SECONDS - started)) s)"; echo failed > "$run_dir/$s.status"
    else
        echo "== PASS $s ($((SECONDS - started)) s)"; echo passed > "$run_dir/$s.status"
    fi
}
for s in "${scenarios[@]}"; do
    while (( $(jobs -rp | wc -l) >= at_once )); do wait -n || true; done
    run_scenario "$s" > "$run_dir/$s.out" 2>&1 &
done
wait || true
passed=0 failed=0
for s in "${scenarios[@]}"; do
    cat "$run_dir/$s.out"
    if [[ "$(cat "$run_dir/$s.status" 2>/dev/null)" == passed ]]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        [[ -f "$run_dir/$s.status" ]] || echo "== FAIL $s (ended before its checks were done)"
    fi
done
board_log "logs and images kept in $run_dir"
echo "$passed passed, $failed failed"
(( failed == 0 ))
