#!/bin/bash
# A shell model of update_check's command sequence, used only to exercise
# the board test runner end to end before the real aarch64 build exists.
# It runs the same command lines, with the same sudo use, in the same order,
# so the board shows what those commands really do there. It is not the
# tool: passing scenarios with it say nothing about update_check.
#
# It reads only the JSON layouts the board images are provisioned with
# (one section per line), since the board has no JSON tool.
# MODEL_APP_DIR is set by the executable wrapper (the tool's own folder).
APP="${MODEL_APP_DIR:?}"
# Empty: the apt-get, cp and ln runs of the sequence go without sudo, as
# documented. "sudo": the variant that gives them root rights, to see the
# rest of the board behave when those runs can succeed.
AS_ROOT="${MODEL_AS_ROOT:-}"
RESULT=/usr/local/Pellavo/OTAMessage.result
CONFIG="$APP/OTA_UpdateConfig.json"
LIBS=/usr/lib/aarch64-linux-gnu
say() { echo "model: $*"; }

sync_disks() { local i; for ((i = 0; i < $1; i++)); do sudo sync; done; }
version_number() {
    local v="${1//./}"
    if [[ "$v" =~ ^[0-9]+$ ]]; then echo $((10#$v)); else echo 0; fi
}
json_bool() { sed -n "s/.*\"$2\": *\(true\|false\).*/\1/p" <<<"$1" | head -n1; }
json_string() { sed -n "s/.*\"$2\": *\"\([^\"]*\)\".*/\1/p" <<<"$1" | head -n1; }

replace_desktop_entries() {
    sudo rm -rf /etc/xdg/autostart/tarvell.desktop
    sudo rm -rf /usr/share/applications/tarvell.desktop
    sudo cp -rf "$APP/AutoRun/update_check.desktop" /etc/xdg/autostart/.
    sudo cp -rf "$APP/AutoRun/update_check.desktop" /usr/share/applications/.
}
copy_system_settings() {
    sudo cp -rf "$APP/AutoRun/sysctl.conf" /etc/.
    sudo cp -rf "$APP/AutoRun/rc.local" /etc/.
}
lib_files() { find "$APP/Lib" -maxdepth 1 -type f ! -name '.*' -printf '%f\n' | sort -f; }
driver_files() { find "$APP/Driver" -maxdepth 1 -type f -iname '*.ko' ! -name '.*' -printf '%f\n' | sort -f; }
LINKS=(
    librockchip_vpu.so.0 librockchip_vpu.so.1
    librockchip_vpu.so.1 librockchip_vpu.so
    librockchip_mpp.so.0 librockchip_mpp.so.1
    librockchip_mpp.so.1 librockchip_mpp.so
    libqelv_rockchip_mpp.so.0 libqelv_rockchip_mpp.so.1
    libqelv_rockchip_mpp.so.1 libqelv_rockchip_mpp.so
    libqelv_rockchip_vpu.so.0 libqelv_rockchip_vpu.so.1
    libqelv_rockchip_vpu.so.1 libqelv_rockchip_vpu.so
)
launch_main_app() { sudo "$APP/Tarvex" -r 1 & }

# The result file is rewritten whole with the keys the model knows.
write_result() {
    local downloaded="$1" from="$2" legacy="$3"
    {
        echo "{"
        [[ -n "$from" ]] && printf '    "FromVersion": "%s",\n' "$from"
        [[ -n "$legacy" ]] && printf '    "LegacyPrepared": %s,\n' "$legacy"
        printf '    "OTADownloaded": %s\n' "$downloaded"
        echo "}"
    } > "$RESULT"
}

say "Start checking..."
result_text="" downloaded=true from_text="" from=107 legacy=""
if [[ -r "$RESULT" ]]; then
    result_text="$(cat "$RESULT")"
    grep -q '"OTADownloaded"' <<<"$result_text" && { [[ "$(json_bool "$result_text" OTADownloaded)" == true ]] && downloaded=true || downloaded=false; }
    if grep -q '"FromVersion"' <<<"$result_text"; then
        from_text="$(json_string "$result_text" FromVersion)"; from="$(version_number "$from_text")"
    fi
    legacy="$(json_bool "$result_text" LegacyPrepared)"
fi
kernel=""
for f in $(find "$APP/Kernel" -maxdepth 1 -type f -iname '*.deb' -printf '%f\n' | sort -f); do
    [[ "$f" == *linux-image-legacy-rockchip-rk3588* ]] && kernel="$APP/Kernel/$f"
done
say "kernel package: [$kernel] downloaded=$downloaded from=$from legacy=$legacy"

if (( from <= 110 )) && [[ "$legacy" != true ]]; then
    say "legacy preparation"
    replace_desktop_entries; sync_disks 5
    if [[ -d "$APP/Lib" ]]; then
        for f in $(lib_files); do sudo cp -rf "$APP/Lib/$f" "$LIBS/."; done
        for ((i = 0; i < ${#LINKS[@]}; i += 2)); do
            sh -c "sudo ln -s $LIBS/${LINKS[i]} $LIBS/${LINKS[i+1]}"
        done
    fi
    sync_disks 5
    if [[ -d "$APP/Driver" ]]; then
        for f in $(driver_files); do sudo cp -rf "$APP/Driver/$f" /opt/.; done
        sudo cp -rf "$APP/Driver/uvc-gadget" /usr/local/bin/.
        copy_system_settings
    fi
    sync_disks 5
    sudo cp -rf "$APP/OTA_UpdateConfig_From107.json" "$CONFIG"
    write_result "$downloaded" "$from_text" true
    sync_disks 10
    sudo reboot -nf
fi

if [[ "$downloaded" != true ]]; then
    launch_main_app
    write_result false "$from_text" "$legacy"
    say "Finished"
    sync_disks 10
    exit 0
fi

# --- update sequence ---
say "operator()  Start"
config="$(cat "$CONFIG")"
done_sections=()
due() {
    local line need before
    line="$(grep "\"$1\"" <<<"$config")"
    need="$(json_bool "$line" NeedUpdate)"; before="$(json_string "$line" BeforeVersion)"
    [[ -n "$before" ]] && before="$(version_number "$before")" || before=111
    [[ "$need" == true ]] && (( from < before ))
}
save_config() {
    local text="$config" s
    for s in "${done_sections[@]}"; do
        text="$(sed "/\"$s\"/s/\"NeedUpdate\": *true/\"NeedUpdate\": false/" <<<"$text")"
    done
    printf '%s\n' "$text" > "$CONFIG"
}
need_reboot=false
if due Kernel; then
    say "Updating Kernel"
    if [[ -n "$kernel" ]]; then
        sh -c "sudo apt purge -y linux-image-legacy-rockchip-rk3588"
        sudo dpkg -i "$kernel"
        sync_disks 5
    fi
    done_sections+=(Kernel); need_reboot=true
fi
if due AutoRun; then
    say "Updating running setting files..."
    replace_desktop_entries; sync_disks 5; copy_system_settings; sync_disks 5
    done_sections+=(AutoRun); need_reboot=true
fi
save_config; sync_disks 5
if [[ "$need_reboot" == true ]]; then sync_disks 5; sudo reboot -nf; fi
if due Apt_Get; then
    for p in librga2 avahi-daemon avahi-utils; do $AS_ROOT apt-get -y install "$p"; done
    done_sections+=(Apt_Get); need_reboot=true
fi
if due Driver && [[ -d "$APP/Driver" ]]; then
    for f in $(driver_files); do sudo rmmod "${f%%.*}"; sudo cp -rf "$APP/Driver/$f" /opt/.; done
    sudo cp -rf "$APP/Driver/uvc-gadget" /usr/local/bin/.
    sync_disks 5
    done_sections+=(Driver); need_reboot=true
fi
if due Lib && [[ -d "$APP/Lib" ]]; then
    for f in $(lib_files); do $AS_ROOT cp -rf "$APP/Lib/$f" "$LIBS/."; done
    for ((i = 0; i < ${#LINKS[@]}; i += 2)); do $AS_ROOT ln -s "$LIBS/${LINKS[i]}" "$LIBS/${LINKS[i+1]}"; done
    done_sections+=(Lib); sync_disks 5; need_reboot=true
fi
say "operator() isNeedReboot: $need_reboot  End!"
save_config
write_result false "$from_text" "$legacy"
say "Finished"
if [[ "$need_reboot" == true ]]; then
    sync_disks 10; sudo reboot -nf
    sleep infinity
fi
launch_main_app
sync_disks 10
exit 0
