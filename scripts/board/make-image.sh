#!/usr/bin/env bash
# Turns the cached arm64 root into a provisioned board disk image: the tool
# and its update payload in the application directory, the login user, the
# boot service that stands in for the desktop's autostart, the old kernel
# package, the offline package repository and a loaded driver module.
#
# Usage: make-image.sh --tool PATH --out IMAGE [--old-kernel-deb DEB]
#   --tool            aarch64 update_check executable (or a stand-in) to install
#   --out             raw ext4 image to write (overwritten)
#   --old-kernel-deb  installed kernel package to use instead of the plain
#                     version 1 stand-in (for probing how its removal behaves)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

tool="" out="" old_kernel_deb=""
while (( $# )); do
    case "$1" in
        --tool) tool="$2"; shift 2 ;;
        --out)  out="$2"; shift 2 ;;
        --old-kernel-deb) old_kernel_deb="$2"; shift 2 ;;
        *) board_die "unknown argument $1" ;;
    esac
done
[[ -n "$tool" && -f "$tool" ]] || board_die "--tool must name an existing file"
[[ -n "$out" ]] || board_die "--out is required"
board_root_is_cached || board_die "no cached root: run scripts/board/build-rootfs.sh"

work="$(mktemp -d "${TMPDIR:-/tmp}/board-image.XXXXXX")"
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
mkdir -p "$tree"

readonly APP_DIR=/opt/tarvell
readonly BOARD_USER=camera
readonly BOARD_UID=1000
readonly REPO_DIR=/srv/board-repo

unpack_root() {
    tar --zstd -xpf "$(board_root_tarball)" -C "$tree" --numeric-owner
}

# A minimal .deb whose only content is a file naming the package and version,
# so the image shows which version is installed without running dpkg.
make_dummy_deb() {
    local name="$1" version="$2" outdir="$3" postinst="${4:-}"
    local pkg="$work/deb-$name-$version"
    mkdir -p "$pkg/DEBIAN" "$pkg/usr/share/board-dummy"
    echo "$name $version" > "$pkg/usr/share/board-dummy/$name"
    cat > "$pkg/DEBIAN/control" <<CONTROL
Package: $name
Version: $version
Architecture: all
Maintainer: Board test machine <board@localhost>
Section: misc
Priority: optional
Description: stand-in for $name on the emulated board
CONTROL
    if [[ -n "$postinst" ]]; then
        printf '%s\n' "$postinst" > "$pkg/DEBIAN/postinst"
        chmod 0755 "$pkg/DEBIAN/postinst"
    fi
    dpkg-deb --root-owner-group -Zgzip --build "$pkg" "$outdir/${name}_${version}_all.deb" >/dev/null
}

add_user() {
    # useradd -R chroots itself after it has started, so the host binary
    # works on the arm64 tree without emulation.
    useradd -R "$tree" -m -u "$BOARD_UID" -U -s /bin/bash "$BOARD_USER"
}

write_system_basics() {
    # sudo looks the host name up on every call and prints a warning into the
    # command's output when it cannot resolve it.
    echo board > "$tree/etc/hostname"
    printf '127.0.0.1\tlocalhost\n127.0.1.1\tboard\n::1\tlocalhost ip6-localhost ip6-loopback\n' > "$tree/etc/hosts"
    # Root login on the serial console without a password, for debugging.
    sed -i 's|^root:[^:]*:|root::|' "$tree/etc/shadow"
    printf '/dev/vda / ext4 rw,errors=remount-ro 0 1\n' > "$tree/etc/fstab"

    install -d -m 0750 "$tree/etc/sudoers.d"
    cat > "$tree/etc/sudoers.d/board-camera" <<SUDO
# The camera user runs the tool, which does all privileged work through sudo
# and can never answer a password prompt.
$BOARD_USER ALL=(ALL:ALL) NOPASSWD: ALL
# Every command sudo runs is kept, so the host can tell from the disk which
# system changes were made and in which order.
# One line per command, however long, so the log can be searched by line.
# A command immediately followed by "reboot -nf" may miss the disk, as any
# unsynced write does on the real board.
Defaults logfile=/var/log/board/sudo.log, loglinelen=0
SUDO
    chmod 0440 "$tree/etc/sudoers.d/board-camera"

    install -d -o "$BOARD_UID" -g "$BOARD_UID" -m 0755 "$tree/usr/local/Pellavo"
    install -d -o "$BOARD_UID" -g "$BOARD_UID" -m 0755 "$tree/var/log/board"
    install -d -m 0755 "$tree/var/lib/board"

    # The driver the update replaces must be loaded when the tool runs.
    echo dummy > "$tree/etc/modules-load.d/board-dummy.conf"
}

write_desktop_entries() {
    install -d "$tree/etc/xdg/autostart" "$tree/usr/share/applications"
    local entry
    entry=$'[Desktop Entry]\nType=Application\nName=Tarvell Processor\nExec='"$APP_DIR"$'/Tarvex -r 1\nTerminal=false\n'
    printf '%s' "$entry" > "$tree/etc/xdg/autostart/tarvell.desktop"
    printf '%s' "$entry" > "$tree/usr/share/applications/tarvell.desktop"
}

# The offline repository replaces Debian's sources: the board has no network
# and apt must find the three packages the update installs.
write_offline_repo() {
    local repo="$tree$REPO_DIR"
    mkdir -p "$repo"
    make_dummy_deb librga2 99.1-board "$repo"
    make_dummy_deb avahi-daemon 99.1-board "$repo"
    make_dummy_deb avahi-utils 99.1-board "$repo"
    (cd "$repo" && dpkg-scanpackages --multiversion . /dev/null > Packages 2>/dev/null && gzip -9kf Packages)
    rm -f "$tree/etc/apt/sources.list"
    echo "deb [trusted=yes] file:$REPO_DIR ./" > "$tree/etc/apt/sources.list.d/board-offline.list"
}

# Version 1 of the kernel stand-in is installed with the host's dpkg acting
# on the tree; it has no maintainer scripts, so nothing arm64 has to run.
install_old_kernel_package() {
    local deb="$old_kernel_deb"
    if [[ -z "$deb" ]]; then
        make_dummy_deb linux-image-legacy-rockchip-rk3588 1 "$work"
        deb="$work/linux-image-legacy-rockchip-rk3588_1_all.deb"
    fi
    # The host's dpkg installs it into the tree; scripts run at install
    # time would be arm64 programs the host cannot run, so refuse them.
    if dpkg-deb -I "$deb" | grep -qE '^ +[0-9]+ bytes, +[0-9]+ lines +\*? *(preinst|postinst) '; then
        board_die "$deb has install-time maintainer scripts"
    fi
    dpkg --root="$tree" -i "$deb" >/dev/null
}

write_payload() {
    local app="$tree$APP_DIR"
    install -d "$app/Kernel" "$app/Driver" "$app/Lib" "$app/AutoRun"
    install -m 0755 "$tool" "$app/update_check"

    # Stand-in camera application: the tool starts it under sudo; it leaves
    # a line naming the boot it ran in, so the host can tell which boot
    # handed over to it.
    cat > "$app/Tarvex" <<'TARVEX'
#!/bin/sh
echo "started boot=$(cat /proc/sys/kernel/random/boot_id) uid=$(id -u) args=$*" >> /var/log/board/tarvex-started.log
sync
TARVEX
    chmod 0755 "$app/Tarvex"

    # Kernel folder: version 2 of the kernel stand-in. Its postinst names
    # itself on the console, which gives the host a point in the middle of
    # the update at which to cut the power; the pause widens that window.
    make_dummy_deb linux-image-legacy-rockchip-rk3588 2 "$app/Kernel" \
        "$(printf '#!/bin/sh\necho "BOARD-MARK kernel-v2-postinst $1" > /dev/console\nsleep 3\nexit 0')"

    # Driver folder: a real module of the board's kernel, so removing and
    # copying it behaves as for the vendor drivers.
    local ko
    ko="$(find "$tree/lib/modules" -name 'dummy.ko*' | head -n1)"
    [[ -n "$ko" ]] || board_die "dummy module not found in the root"
    case "$ko" in
        *.xz) xz -dc "$ko" > "$app/Driver/dummy.ko" ;;
        *.zst) zstd -qdc "$ko" > "$app/Driver/dummy.ko" ;;
        *) cp "$ko" "$app/Driver/dummy.ko" ;;
    esac
    printf '#!/bin/sh\necho "uvc-gadget board payload"\n' > "$app/Driver/uvc-gadget"
    chmod 0755 "$app/Driver/uvc-gadget"

    # Lib folder: the real targets of the link table plus one library that
    # no link uses. Each file's content names it, so copies can be checked.
    local lib
    for lib in librockchip_vpu.so.0 librockchip_mpp.so.0 libqelv_rockchip_mpp.so.0 \
               libqelv_rockchip_vpu.so.0 librga.so.2; do
        echo "board payload $lib" > "$app/Lib/$lib"
    done

    cat > "$app/AutoRun/update_check.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=update_check
Exec=$APP_DIR/update_check -r 1
Terminal=false
DESKTOP
    printf '# board payload sysctl.conf\nvm.swappiness=10\n' > "$app/AutoRun/sysctl.conf"
    printf '#!/bin/sh -e\n# board payload rc.local\nexit 0\n' > "$app/AutoRun/rc.local"
    chmod 0755 "$app/AutoRun/rc.local"

    # Current configuration: every section due for boards older than 1.1.6.
    # The marker key is carried through every rewrite, so the host can tell
    # which of the two files ended up as the configuration.
    cat > "$app/OTA_UpdateConfig.json" <<'JSON'
{
    "ConfigVariant": "current",
    "Kernel": { "NeedUpdate": true, "BeforeVersion": "1.1.6" },
    "AutoRun": { "NeedUpdate": true, "BeforeVersion": "1.1.6" },
    "Apt_Get": { "NeedUpdate": true, "BeforeVersion": "1.1.6" },
    "Driver": { "NeedUpdate": true, "BeforeVersion": "1.1.6" },
    "Lib": { "NeedUpdate": true, "BeforeVersion": "1.1.6" }
}
JSON
    # Variant for boards from 1.1.0 or older: the legacy preparation has
    # already done the copies, so no section is due afterwards.
    cat > "$app/OTA_UpdateConfig_From107.json" <<'JSON'
{
    "ConfigVariant": "from-1.0.7",
    "Kernel": { "NeedUpdate": false, "BeforeVersion": "1.1.6" },
    "AutoRun": { "NeedUpdate": false, "BeforeVersion": "1.1.6" },
    "Apt_Get": { "NeedUpdate": false, "BeforeVersion": "1.1.6" },
    "Driver": { "NeedUpdate": false, "BeforeVersion": "1.1.6" },
    "Lib": { "NeedUpdate": false, "BeforeVersion": "1.1.6" }
}
JSON
    # The OTA component that fills this folder runs as the login user, and
    # the tool rewrites the configuration from its own process.
    chown -R "$BOARD_UID:$BOARD_UID" "$app"
}

write_boot_services() {
    local units="$tree/etc/systemd/system" libexec="$tree/usr/local/lib/board"
    install -d "$libexec" "$units/multi-user.target.wants"

    # apt needs package lists before the tool's apt-get runs; a real board
    # has them from its last update, this one makes them once on first boot.
    cat > "$units/board-apt-lists.service" <<'UNIT'
[Unit]
Description=Board: index the offline package repository once
ConditionPathExists=!/var/lib/board/apt-lists-ready
[Service]
Type=oneshot
ExecStart=/usr/bin/apt-get -q update
ExecStart=/usr/bin/touch /var/lib/board/apt-lists-ready
ExecStart=/usr/bin/sync
UNIT

    # Records each boot and the moments the old driver goes away and its
    # replacement lands in /opt, so the host can check their order on disk.
    cat > "$libexec/watch.sh" <<'WATCH'
#!/bin/bash
log=/var/log/board/events.log
note() { echo "$(cut -d' ' -f1 /proc/uptime) $*" >> "$log"; sync; }
note "boot $(cat /proc/sys/kernel/random/boot_id)"
loaded=0; grep -q '^dummy ' /proc/modules && loaded=1
note "module-dummy-loaded-at-start $loaded"
have_ko=0; [ -e /opt/dummy.ko ] && have_ko=1
while sleep 0.2; do
    if [ "$loaded" = 1 ] && ! grep -q '^dummy ' /proc/modules; then loaded=0; note "module-dummy-unloaded"; fi
    if [ "$have_ko" = 0 ] && [ -e /opt/dummy.ko ]; then have_ko=1; note "file-opt-dummy.ko-appeared"; fi
done
WATCH
    cat > "$units/board-watch.service" <<'UNIT'
[Unit]
Description=Board: record boots and driver events
After=systemd-modules-load.service local-fs.target
[Service]
ExecStart=/usr/local/lib/board/watch.sh
UNIT

    # Once the tool has ended on its own, note how and power off: the host
    # tells this power-off from the tool's reboot by the console line.
    cat > "$libexec/after-tool.sh" <<'AFTER'
#!/bin/bash
echo "$(cut -d' ' -f1 /proc/uptime) boot=$(cat /proc/sys/kernel/random/boot_id) result=$SERVICE_RESULT code=$EXIT_CODE status=$EXIT_STATUS" >> /var/log/board/tool-exit.log
# The camera application is started in the background; give it a moment.
for _ in $(seq 1 50); do
    grep -qs "boot=$(cat /proc/sys/kernel/random/boot_id)" /var/log/board/tarvex-started.log && break
    sleep 0.2
done
sync
echo "BOARD-MARK tool-ended result=$SERVICE_RESULT status=$EXIT_STATUS" > /dev/console
systemctl --no-block poweroff
AFTER
    # How the desktop starts the tool at log-in; a scenario replaces it to start the tool otherwise (twice
    # at once, or ended by a log-out half-way).
    cat > "$libexec/start-tool.sh" <<START
#!/bin/sh
exec $APP_DIR/update_check -r 1
START
    chmod 0755 "$libexec/watch.sh" "$libexec/after-tool.sh" "$libexec/start-tool.sh"

    # Stands in for the desktop's autostart of the tool at log-in.
    cat > "$units/update-check-board.service" <<UNIT
[Unit]
Description=Board: start update_check as the desktop would
Wants=board-apt-lists.service board-watch.service
After=board-apt-lists.service board-watch.service systemd-modules-load.service
[Service]
Type=exec
User=$BOARD_USER
WorkingDirectory=/home/$BOARD_USER
Environment=QT_QPA_PLATFORM=offscreen
ExecStartPre=+/bin/sh -c 'echo "BOARD-MARK tool-starting" > /dev/console'
ExecStart=/usr/local/lib/board/start-tool.sh
StandardOutput=append:/var/log/board/update_check.log
StandardError=append:/var/log/board/update_check.log
# The camera application it starts must outlive it.
KillMode=process
ExecStopPost=+/usr/local/lib/board/after-tool.sh
[Install]
WantedBy=multi-user.target
UNIT
    # multi-user.target is the default; a wants link replaces systemctl enable.
    ln -sf ../update-check-board.service "$units/multi-user.target.wants/update-check-board.service"
    # Nothing should wait for a network that is not there.
    rm -f "$tree/etc/systemd/system/multi-user.target.wants/apt-daily"*.timer
}

make_ext4_image() {
    rm -f "$out"
    mkfs.ext4 -q -F -L board -d "$tree" "$out" 2G
}

board_log "unpacking root $(board_root_key)"
unpack_root
add_user
write_system_basics
write_desktop_entries
write_offline_repo
install_old_kernel_package
write_payload
write_boot_services
make_ext4_image
board_log "image ready: $out"
