#!/usr/bin/env bash
# Prints the tool's own cost against its targets, each figure measured side by side with its yardstick in
# the same run. Everything runs on the simulated device (the sandbox with the recording sudo), journal on,
# like the scenario tests. It prints figures and fails no build.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
rounds=3

cmake --build "$build" --target bench_processrunner bench_baredialog fake_sudo update_check sample_payload
echo "Machine: $(nproc) cores, $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)," \
    "load average $(cut -d' ' -f1-3 /proc/loadavg)"
QT_QPA_PLATFORM=offscreen "$build/libexec/update_check/sandbox" --root auto --fake-sudo "$build/libexec/update_check/sudo" -- \
    "$build/tests/bench_processrunner"

work=$(mktemp -d "${TMPDIR:-/tmp}/benchmark.XXXXXX")
xvfb_pid=''
cleanup() {
    [[ -z $xvfb_pid ]] || kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A device whose payload holds LIBS libraries (the sample's four and numbered ones) and whose configuration
# makes only the section DUE due, for an update from 1.1.1.
make_device() {
    local dir=$work/$1 libs=$2 due=$3 i
    mkdir -p "$dir/pellavo" "$dir/pristine"
    cp -a "$build/sample-payload/app/." "$dir/pellavo/"
    cp "$build/src/update_check" "$dir/pellavo/update_check"
    for ((i = 5; i <= libs; i++)); do
        printf 'library %d\n' "$i" >"$dir/pellavo/Lib/libextra$i.so.0"
    done
    jq --arg due "$due" 'with_entries(.value.NeedUpdate = (.key == $due))' \
        "$build/sample-payload/app/OTA_UpdateConfig.json" >"$dir/pristine/OTA_UpdateConfig.json"
    echo '{"FromVersion": "1.1.1", "OTADownloaded": true}' >"$dir/pristine/OTAMessage.result"
    echo '[]' >"$dir/rules.json"
}

# SUDO names the stand-in for sudo on the device; the recording fake sudo unless it says otherwise.
on_device() {
    local dir=$work/$1
    shift
    BENCH_PRISTINE=$dir/pristine FAKE_SUDO_RULES=$dir/rules.json \
        "$build/libexec/update_check/sandbox" --root "$dir" --fake-sudo "${SUDO:-$build/libexec/update_check/sudo}" -- \
        bash "$root/scripts/benchmark-device.sh" "$@"
}

# The cheapest stand-in for sudo: a shell script that only records its arguments in the fake sudo's log
# format (the arguments of the Lib section hold no quote or backslash) and runs nothing.
write_recording_sudo() {
    cat >"$1" <<'SCRIPT'
#!/bin/sh
line='['
separator=''
for argument; do
    line="$line$separator\"$argument\""
    separator=','
done
printf '%s]\n' "$line" >>"$FAKE_SUDO_LOG"
SCRIPT
    chmod +x "$1"
}

# What the tool adds to each command of the Lib section, from the tool's and the script's times.
per_command_ms() {
    awk -v t="$1" -v p="$2" -v c="$3" 'BEGIN { printf "%.2f", (t - p) / c }'
}

median() {
    sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

field() {
    awk -v name="$1" '$1 == name { print $2 }' "$2"
}

verdict() {
    if awk -v value="$1" -v limit="$2" 'BEGIN { exit !(value <= limit) }'; then echo met; else echo "NOT met"; fi
}

echo
make_device libs500 500 Lib
QT_QPA_PLATFORM=offscreen on_device libs500 lib-section "$rounds" >"$work/lib-section.txt"
tool_ms=$(field tool_ms "$work/lib-section.txt" | median)
peer_ms=$(field peer_ms "$work/lib-section.txt" | median)
ratio=$(awk -v t="$tool_ms" -v p="$peer_ms" 'BEGIN { printf "%.2f", t / p }')
echo "Lib section of 500 libraries, median of $rounds, against a shell script running the same" \
    "$(field commands "$work/lib-section.txt" | head -n1) recorded commands through the same sudo:"
commands=$(field commands "$work/lib-section.txt" | head -n1)
echo "  tool $tool_ms ms, script $peer_ms ms: ratio $ratio (target at most 1.3): $(verdict "$ratio" 1.3);" \
    "the tool's own cost $(per_command_ms "$tool_ms" "$peer_ms" "$commands") ms a command"

write_recording_sudo "$work/recording-sudo"
echo "Lib section through a stand-in for sudo that only records its arguments, median of $rounds," \
    "against a shell script running the same commands through it:"
for libs in 100 2000; do
    make_device "cheap$libs" "$libs" Lib
    SUDO=$work/recording-sudo QT_QPA_PLATFORM=offscreen \
        on_device "cheap$libs" lib-section "$rounds" >"$work/cheap$libs.txt"
    tool_ms=$(field tool_ms "$work/cheap$libs.txt" | median)
    peer_ms=$(field peer_ms "$work/cheap$libs.txt" | median)
    commands=$(field commands "$work/cheap$libs.txt" | head -n1)
    cost=$(per_command_ms "$tool_ms" "$peer_ms" "$commands")
    ratio=$(awk -v t="$tool_ms" -v p="$peer_ms" 'BEGIN { printf "%.2f", t / p }')
    echo "  $libs libraries ($commands commands): tool $tool_ms ms, script $peer_ms ms, ratio $ratio;" \
        "the tool's own cost $cost ms a command (target at most 1 ms): $(verdict "$cost" 1)"
done

make_device kernel 4 Kernel
# The kernel's install is the one call that hands sudo a shell script (dpkg -i under the run lock).
echo '[{"match": ["sh", "-c"], "sleepMs": 10000}]' >"$work/kernel/rules.json"
# The machine's load moves both figures a lot from one run to the next, so each round measures the tool and
# the yardstick back to back, and the median of the rounds' ratios is taken.
for ((round = 0; round < rounds; round++)); do
    QT_QPA_PLATFORM=offscreen on_device kernel kernel-wait "$build/tests/bench_baredialog" >"$work/kernel.txt"
    awk '{ v[$1] = $2 } END {
        printf "%d %d %d %d %.2f\n", v["install_ms"], v["cpu_us"], v["bare_ms"], v["bare_cpu_us"],
            (v["cpu_us"] / v["install_ms"]) / (v["bare_cpu_us"] / v["bare_ms"]) }' "$work/kernel.txt"
done >"$work/kernel-rounds.txt"
read -r install_ms cpu_us bare_ms bare_cpu_us kernel_ratio < <(sort -n -k5 "$work/kernel-rounds.txt" |
    awk '{ line[NR] = $0 } END { print line[int((NR + 1) / 2)] }')
share=$(awk -v c="$cpu_us" -v i="$install_ms" 'BEGIN { printf "%.2f", c / (i * 10) }')
bare_share=$(awk -v c="$bare_cpu_us" -v i="$bare_ms" 'BEGIN { printf "%.2f", c / (i * 10) }')
echo "Kernel install, the round of median ratio of $rounds (ratios $(cut -d' ' -f5 "$work/kernel-rounds.txt" |
    paste -sd' ')):"
echo "  the tool's CPU time over $install_ms ms: $((cpu_us / 1000)) ms, $share% of a core"
echo "  yardstick, a bare dialog changing one line at every screen refresh, over $bare_ms ms:" \
    "$((bare_cpu_us / 1000)) ms, $bare_share% of a core"
echo "  ratio $kernel_ratio (target at most 1.2): $(verdict "$kernel_ratio" 1.2)"

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for ((i = 0; i < 300; i++)); do [[ -s $work/display ]] && break; sleep 0.05; done
[[ -s $work/display ]] || { echo "Xvfb did not start: no window figure"; exit 0; }
make_device window 4 Lib
DISPLAY=:$(head -n1 "$work/display") QT_QPA_PLATFORM=xcb \
    on_device window window "$((rounds + 2))" "$build/tests/bench_baredialog" >"$work/window.txt"
tool_ms=$(field tool_ms "$work/window.txt" | median)
bare_ms=$(field bare_ms "$work/window.txt" | median)
limit_ms=$(awk -v b="$bare_ms" 'BEGIN { printf "%.0f", 1.2 * b + 100 }')
echo "Exec to mapped window on Xvfb, median of $((rounds + 2)): tool $tool_ms ms, bare dialog $bare_ms ms" \
    "(target at most 1.2 × $bare_ms + 100 = $limit_ms ms): $(verdict "$tool_ms" "$limit_ms")"

make_device status 4 Apt_Get
echo '[{"match": ["apt-get", "-y", "install", "avahi-daemon"], "exit": 100}]' >"$work/status/rules.json"
on_device status status "$((rounds + 2))" >"$work/status.txt"
status_ms=$(field status_ms "$work/status.txt" | median)
echo "update_check --status over a journal of $(field journal_bytes "$work/status.txt") bytes, median of" \
    "$((rounds + 2)): $status_ms ms (target at most 100 ms): $(verdict "$status_ms" 100)"

for libs in 5 2000; do
    make_device "rss$libs" "$libs" Lib
    QT_QPA_PLATFORM=offscreen on_device "rss$libs" peak-rss >"$work/rss$libs.txt"
    rss[libs]=$(awk '{ printf "%.1f", $2 / 1024 }' "$work/rss$libs.txt")
done
echo "Peak RSS over a whole update: ${rss[5]} MiB with 5 libraries, ${rss[2000]} MiB with 2000 (to stay flat)"
