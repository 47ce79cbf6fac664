#!/usr/bin/env bash
# Prints how long the preview takes on this machine's cores, against its targets: the sample update under
# 1.5 s and a payload of 2,000 libraries under 6 s (on 8 cores), with the first finding within a second
# (the payload's checks are told before the tool's first start); every version (--from all) of the sample
# in at most 2 s and of 2,000 libraries in at most 6 s, with nothing silent on a terminal for more than 2 s;
# and the preview's own peak memory, under 100 MiB whatever the payload. The preview runs the tool on the simulated device only. Figures only; it
# fails no build.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}

cmake --build "$build" --parallel 4 --target update_check_preview sample_payload
work=$(mktemp -d "${TMPDIR:-/tmp}/preview-benchmark.XXXXXX")
trap 'rm -rf "$work"' EXIT

payload_with_libraries() {
    local dir=$1 count=$2
    cp -a "$build/sample-payload/app" "$dir"
    # Real AArch64 libraries, as a payload holds them: the preview reads each one's ELF header.
    for ((i = 1; i <= count; i++)); do
        cp "$dir/Lib/librockchip_mpp.so.0" "$dir/Lib/libextra$i.so.0"
    done
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# The wall time against the target, and the processor time of the preview and all it ran (the tool, the
# sandbox, the recording sudo): on a busy machine the wall time grows with the load, the processor time
# hardly does.
# The targets of 2,000 libraries are for 8 cores: on a larger machine the preview is held to its first 8.
eight_cores=()
if (($(nproc) > 8)) && command -v taskset >/dev/null; then
    eight_cores=(taskset -c 0-7)
fi

# measure NAME TARGET PAYLOAD [FROM [RUNNER...]]
measure() {
    local name=$1 target=$2 payload=$3 from=${4:-1.1.1} start end cpu
    shift $(($# < 4 ? $# : 4))
    start=$(now_ms)
    cpu=$( { TIMEFORMAT='%U %S'; time "$@" "$build/bin/update_check-preview" --app "$payload" --from "$from" \
        >"$work/report.txt" 2>/dev/null; } 2>&1) || { cat "$work/report.txt"; exit 1; }
    end=$(now_ms)
    printf '%-36s %6d ms, %5.1f s of processor time  (target: under %s s; %s)\n' "$name" "$((end - start))" \
        "$(echo "$cpu" | awk '{print $1 + $2}')" "$target" "$(grep '^Verdict' "$work/report.txt" | tail -n 1 | cut -c1-60)"
}

# Time from the launch to the first line of the report, read as it comes, and to the end.
first_finding() {
    local name=$1 payload=$2 start first="" end line
    start=$(now_ms)
    while IFS= read -r line; do
        if [[ -z $first && -n $line ]]; then
            first=$(now_ms)
            printf '  first line: %s\n' "${line:0:100}"
        fi
    done < <("$build/bin/update_check-preview" --app "$payload" --from 1.1.1 2>/dev/null || true)
    end=$(now_ms)
    printf '%-36s %6d ms to the first finding (target: under 1000 ms), %d ms to the end\n' "$name" \
        "$((first - start))" "$((end - start))"
}

payload_with_libraries "$work/2000-libraries" 1996
cp -a "$work/2000-libraries" "$work/2000-libraries-one-mistake"
# One mistake for the first finding: a library that is a link to the builder's disk.
ln -s /home/builder/out/libmistake.so.0 "$work/2000-libraries-one-mistake/Lib/libmistake.so.0"

echo "Preview on $(nproc) cores (load average: $(cut -d' ' -f1-3 /proc/loadavg)):"
measure "sample update" 1.5 "$build/sample-payload/app"
measure "2000 libraries" 6 "$work/2000-libraries" 1.1.1 "${eight_cores[@]}"
first_finding "2000 libraries, one absolute link" "$work/2000-libraries-one-mistake"
measure "sample update, --from all" 2 "$build/sample-payload/app" all
measure "2000 libraries, --from all${eight_cores:+, 8 cores}" 6 "$work/2000-libraries" all "${eight_cores[@]}"

# The longest time nothing new reaches a terminal, standard output and the live line on standard error
# alike, read through a pseudo-terminal as a person at one sees it.
longest_silence() {
    local name=$1 payload=$2
    /usr/bin/python3 - "$build/bin/update_check-preview" "$payload" "$name" <<'PYTHON'
import os, pty, select, sys, time
program, payload, name = sys.argv[1:4]
pid, terminal = pty.fork()
if pid == 0:
    os.execv(program, [program, "--app", payload, "--from", "all"])
last = start = time.monotonic()
longest = 0.0
while True:
    ready, _, _ = select.select([terminal], [], [], 0.05)
    now = time.monotonic()
    if ready:
        try:
            data = os.read(terminal, 65536)
        except OSError:
            data = b""
        if not data:
            break
        longest = max(longest, now - last)
        last = now
_, status = os.waitpid(pid, 0)
print(f"{name:<36} {longest * 1000:6.0f} ms longest silence on a terminal (target: at most 2000 ms), "
      f"{(last - start) * 1000:.0f} ms in all")
PYTHON
}
longest_silence "2000 libraries, --from all" "$work/2000-libraries"

# The preview's own peak resident memory (not that of the tool it runs), from the kernel's account of it.
peak_memory() {
    local name=$1 payload=$2 from=${3:-1.1.1}
    /usr/bin/python3 - "$build/bin/update_check-preview" "$payload" "$name" "$from" <<'PYTHON'
import os, sys
program, payload, name, version = sys.argv[1:5]
pid = os.fork()
if pid == 0:
    null = os.open(os.devnull, os.O_WRONLY)
    os.dup2(null, 1)
    os.dup2(null, 2)
    os.execv(program, [program, "--app", payload, "--from", version])
_, status, usage = os.wait4(pid, 0)
print(f"{name:<36} {usage.ru_maxrss / 1024:6.1f} MiB peak resident (target: under 100 MiB; exit {os.waitstatus_to_exitcode(status)})")
PYTHON
}

payload_with_libraries "$work/5000-libraries" 4996
cp -a "$build/sample-payload/app" "$work/large-files"
# Files far larger than their kind: sparse, so they cost the disk nothing; the preview reads no more of
# them than their size.
truncate -s 2G "$work/large-files/Driver/uvc_sample.ko"
truncate -s 1G "$work/large-files/Lib/libhuge.so.1"
# Just under the size the preview names: an AArch64 library whose header claims a section table far out.
cp "$work/large-files/Lib/librockchip_mpp.so.0" "$work/large-files/Lib/libbig.so.0"
truncate -s 60M "$work/large-files/Lib/libbig.so.0"
head -c 1000000 /dev/zero | tr '\0' '#' >"$work/large-files/AutoRun/sysctl.conf"
echo "Preview memory:"
peak_memory "sample update" "$build/sample-payload/app"
peak_memory "5000 libraries" "$work/5000-libraries"
peak_memory "5000 libraries, --from all" "$work/5000-libraries" all
peak_memory "files of 2 GiB, 1 GiB, 60 MiB and 1 MB" "$work/large-files"
