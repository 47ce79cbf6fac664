#!/usr/bin/env bash
# The parts of scripts/benchmark.sh that run on the simulated device: started inside the sandbox, where
# /usr/local/Pellavo holds a copy of the tool beside its payload and `sudo` is the recording fake. Prints
# one "name value" line a figure.
#   benchmark-device.sh lib-section ROUNDS   the Lib section against a shell script running its commands
#   benchmark-device.sh peak-rss             the tool's peak resident memory over a whole update
#   benchmark-device.sh kernel-wait BARE     the tool's CPU time while the kernel package installs, and the
#                                            BARE dialog's while it redraws a line at every screen refresh
#   benchmark-device.sh window ROUNDS BARE   exec to mapped window, the tool against the BARE dialog
#   benchmark-device.sh status ROUNDS        `update_check --status` over a journal and its older part both
#                                            at their limit of 1 MiB, as a board's journal grows
set -euo pipefail

device=/usr/local/Pellavo
tool=$device/update_check
journal=$device/update_check.journal
sudo_log=$FAKE_SUDO_LOG
pristine=${BENCH_PRISTINE:?the folder with the pristine configuration and result file}

reset_device() {
    cp "$pristine/OTA_UpdateConfig.json" "$device/OTA_UpdateConfig.json"
    cp "$pristine/OTAMessage.result" "$device/OTAMessage.result"
    rm -f "$journal"
    : >"$sudo_log"
}

# Bounded, so that a tool that never gets there ends the figure instead of the whole run.
wait_for_line() {
    local pattern=$1 file=$2 deadline=$((SECONDS + 300))
    until grep -q -- "$pattern" "$file" 2>/dev/null; do
        if ((SECONDS > deadline)); then
            echo "benchmark-device.sh: no line $pattern in $file after 300 s" >&2
            exit 1
        fi
        sleep 0.01
    done
}

# Auto mode ends in the resting dialog when the fake reboot returns; the tool is ended there.
start_tool() {
    "$tool" -r 1 >/dev/null 2>&1 &
    tool_pid=$!
}

end_tool() {
    kill "$tool_pid" 2>/dev/null || true
    wait "$tool_pid" 2>/dev/null || true
}

run_tool_to_rest() {
    start_tool
    wait_for_line '"to":"resting dialog"' "$journal"
}

# Run time of every thread of a process so far, in nanoseconds.
cpu_ns() {
    local total=0 run _ stat
    for stat in /proc/"$1"/task/*/schedstat; do
        read -r run _ <"$stat" && total=$((total + run))
    done
    echo "$total"
}

microseconds() {
    local now=${1/./}
    echo $((10#$now))
}

# From the first "Copy Libs" line to the last command before the configuration is saved.
lib_section_ms() {
    jq -rs '
        def ms: (.[11:13] | tonumber) * 3600000 + (.[14:16] | tonumber) * 60000
              + (.[17:19] | tonumber) * 1000 + (.[20:23] | tonumber);
        (to_entries | map(select(.value.event == "log" and (.value.text | startswith("Copy Libs"))))
            | .[0].key) as $first
        | (to_entries | map(select(.key > $first and .value.event == "record")) | .[0].key) as $saved
        | (.[$saved - 1].time | ms) - (.[$first].time | ms)' "$journal"
}

# The section's calls as the fake sudo recorded them: the library copies, the links and the syncs after them.
write_peer_script() {
    local first last
    first=$(grep -n -m1 "\"$device/Lib/" "$sudo_log" | cut -d: -f1)
    last=$(grep -n '^\["ln"' "$sudo_log" | tail -n1 | cut -d: -f1)
    sed -n "${first},$((last + 5))p" "$sudo_log" | jq -r '"sudo " + (map(@sh) | join(" "))' >"$1"
}

lib_section() {
    local rounds=$1 round peer=$TMPDIR/peer.sh start end
    for ((round = 1; round <= rounds; round++)); do
        reset_device
        run_tool_to_rest
        end_tool
        echo "tool_ms $(lib_section_ms)"
        write_peer_script "$peer"
        echo "commands $(wc -l <"$peer")"
        start=$(microseconds "$EPOCHREALTIME")
        FAKE_SUDO_LOG=$TMPDIR/peer-sudo.log bash "$peer" </dev/null >/dev/null 2>&1
        end=$(microseconds "$EPOCHREALTIME")
        echo "peer_ms $(((end - start) / 1000))"
    done
}

peak_rss() {
    reset_device
    run_tool_to_rest
    echo "peak_kib $(awk '/^VmHWM:/ {print $2}' "/proc/$tool_pid/status")"
    end_tool
}

kernel_wait() {
    local start_cpu end_cpu start end lines
    reset_device
    start_tool
    # sudo is handed the fixed script that runs dpkg -i under the run lock.
    wait_for_line '^\["sh","-c"' "$sudo_log"
    start_cpu=$(cpu_ns "$tool_pid")
    start=$(microseconds "$EPOCHREALTIME")
    lines=$(wc -l <"$sudo_log")
    while (($(wc -l <"$sudo_log") == lines)); do sleep 0.01; done
    end_cpu=$(cpu_ns "$tool_pid")
    end=$(microseconds "$EPOCHREALTIME")
    end_tool
    echo "install_ms $(((end - start) / 1000))"
    echo "cpu_us $(((end_cpu - start_cpu) / 1000))"

    "$1" --redraw-line >/dev/null 2>&1 &
    tool_pid=$!
    sleep 1
    start_cpu=$(cpu_ns "$tool_pid")
    start=$(microseconds "$EPOCHREALTIME")
    sleep 10
    end_cpu=$(cpu_ns "$tool_pid")
    end=$(microseconds "$EPOCHREALTIME")
    end_tool
    echo "bare_ms $(((end - start) / 1000))"
    echo "bare_cpu_us $(((end_cpu - start_cpu) / 1000))"
}

# Both programs are timed the same way: from just before the exec to the X server's report that a
# top-level window was mapped.
time_to_window() {
    local events=$1 line start end
    shift
    start=$(microseconds "$EPOCHREALTIME")
    "$@" >/dev/null 2>&1 &
    tool_pid=$!
    while IFS= read -r -t 20 -u "$events" line; do
        [[ $line == MapNotify* ]] && break
    done
    end=$(microseconds "$EPOCHREALTIME")
    end_tool
    echo $(((end - start) / 1000))
}

window() {
    local rounds=$1 bare=$2 round events
    exec {events}< <(exec stdbuf -oL xev -root -event substructure 2>/dev/null)
    sleep 0.5
    # One start of each first, so that both find their libraries and fonts in the page cache.
    for ((round = 0; round <= rounds; round++)); do
        reset_device
        local tool_ms bare_ms
        tool_ms=$(time_to_window "$events" "$tool" -r 1)
        bare_ms=$(time_to_window "$events" "$bare")
        if ((round > 0)); then
            echo "tool_ms $tool_ms"
            echo "bare_ms $bare_ms"
        fi
    done
}

# A failed start's events written again and again, to the size at which the journal is moved aside.
grow_journal() {
    local one=$1 path=$2
    : >"$path"
    while (($(stat -c %s "$path") < 1024 * 1024 - $(stat -c %s "$one"))); do
        cat "$one" >>"$path"
    done
}

status() {
    local rounds=$1 round start end
    reset_device
    "$tool" -r 1 >/dev/null 2>&1 || true
    cp "$journal" "$device/one-start.journal"
    grow_journal "$device/one-start.journal" "$journal.1"
    grow_journal "$device/one-start.journal" "$journal"
    "$tool" --status >/dev/null || true
    for ((round = 0; round < rounds; round++)); do
        start=$(microseconds "$EPOCHREALTIME")
        "$tool" --status >/dev/null || true
        end=$(microseconds "$EPOCHREALTIME")
        echo "status_ms $(((end - start) / 1000))"
    done
    echo "journal_bytes $(($(stat -c %s "$journal") + $(stat -c %s "$journal.1")))"
}

case $1 in
lib-section) lib_section "$2" ;;
status) status "$2" ;;
peak-rss) peak_rss ;;
kernel-wait) kernel_wait "$2" ;;
window) window "$2" "$3" ;;
*) echo "usage: see the head of $0" >&2; exit 2 ;;
esac
