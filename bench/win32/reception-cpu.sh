#!/usr/bin/env bash
# The CPU time (user + system) that klt.exe takes to receive a history at the line's speed,
# as a ratio against klt-capture.exe receiving the same stream, both under Wine in the same
# run: ROUNDS rounds (default 5), each measuring klt-capture.exe first, then klt.exe; the
# median of the rounds' ratios and of each program's seconds. Also the programs' sizes
# (stripped) against an empty window program linked the same way.
# klt-capture.exe counts over its whole run; klt.exe from its start (window, port dialog,
# reception) until the end's message is up, read from its Linux process, since Wine reports
# no process times. Wine's own processes (its server and services) count for neither and are
# shown apart.
# The run has a Wine prefix of its own, removed afterwards; klt.exe saves the history before
# it is closed, so that no recovery file is left. Each reception has a fresh klt-sim on a new
# pseudo-terminal behind COM36: the port's registry entry names a link that is pointed at it.
# STREAM (default samples/operation-history.prn, about 23 s at the line's speed) is a sample
# stream with its history file beside it, which both programs' results must equal.
# Usage: bench/win32/reception-cpu.sh [ROUNDS [STREAM]]   (after scripts/build-windows)
set -euo pipefail
stream="$(realpath "${2:-$(dirname "$0")/../../samples/operation-history.prn}")"
cd "$(dirname "$0")/../.."
root="$PWD"
rounds="${1:-5}"
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || {
    echo "usage: bench/win32/reception-cpu.sh [ROUNDS [STREAM]]" >&2
    exit 2
}
build="$root/build-windows"
sim="$root/build/tools/klt-sim/klt-sim"
expected="${stream%.prn}.txt"
app_exe="$build/src/shell/win32/klt.exe"
capture_exe="$build/tools/klt-capture/klt-capture.exe"
driver_exe="$build/bench/win32/klt_reception_driver.exe"
empty_exe="$build/bench/win32/klt_empty_window.exe"
for f in "$sim" "$app_exe" "$capture_exe" "$driver_exe" "$empty_exe"; do
    [ -x "$f" ] || {
        echo "$f is missing: run scripts/build-windows first" >&2
        exit 1
    }
done

work="$(mktemp -d "$build/bench-reception.XXXXXX")"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
sim_pid=""
stop_sim() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
        sim_pid=""
    fi
}
cleanup() {
    stop_sim
    wineserver --kill >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
fail() {
    echo "reception-cpu: FAILED: $*" >&2
    exit 1
}

# A new simulator on a new pseudo-terminal, where COM36's link points.
line="$work/line"
play() {
    stop_sim
    rm -f "$work/pts"
    mkdir -p "$work/sim"
    XDG_RUNTIME_DIR="$work/sim" "$sim" --delay 0.5 "$stream" >"$work/pts" 2>"$work/sim.log" &
    sim_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/pts" ] && break
        sleep 0.1
    done
    local pts
    pts="$(head -n 1 "$work/pts")"
    [ -n "$pts" ] || fail "no virtual port: $(cat "$work/sim.log")"
    ln -sfn "/dev/$pts" "$line"
}

echo "Booting a Wine prefix for the benchmark"
scripts/wine-prefix "$WINEPREFIX"
play
wine reg add 'HKLM\Software\Wine\Ports' /v COM36 /d "$line" /f </dev/null >/dev/null 2>&1
# Wine reads its port map when its server starts.
wineserver --kill
scripts/wine-prefix "$WINEPREFIX"

ticks="$(getconf CLK_TCK)"
# The CPU seconds so far of Wine's own processes in the prefix (its server, winedevice and the
# other services), which work for whichever program runs: what they spend meanwhile is shown
# beside each program's figure.
wine_seconds() {
    local pid total=0
    for pid in $(ps -eo pid=); do
        case "$pid" in "${app:-}" | "${driver:-}") continue ;; esac
        tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" ||
            continue
        total=$((total + $(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null || echo 0)))
    done
    awk -v t="$total" -v hz="$ticks" 'BEGIN { printf "%.3f", t / hz }'
}
seconds_since() { awk -v a="$1" -v b="$(wine_seconds)" 'BEGIN { printf "%.3f", b - a }'; }
wwork="$(winepath -w "$work")"

# Sets cpu to klt-capture.exe's seconds, wine_cpu to Wine's meanwhile.
measure_capture() {
    play
    rm -f "$work/captured.txt"
    local times wine_before
    wine_before="$(wine_seconds)"
    times="$({ TIMEFORMAT='%U %S' && time wine "$capture_exe" COM36 "$wwork\\captured.txt" \
        </dev/null >"$work/capture.log" 2>&1; } 2>&1)" ||
        fail "klt-capture.exe: $(cat "$work/capture.log")"
    cmp -s "$work/captured.txt" "$expected" || fail "klt-capture.exe received another history"
    cpu="$(awk '{ printf "%.3f\n", $1 + $2 }' <<<"$times")"
    wine_cpu="$(seconds_since "$wine_before")"
}

# klt.exe's CPU seconds (utime + stime of all its threads) once the driver has made
# WORK/STEP; then the driver goes on.
app_cpu_at() {
    while [ ! -e "$work/$1" ]; do
        kill -0 "$driver" 2>/dev/null || {
            wait "$driver" || true
            kill "$app" 2>/dev/null || true
            fail "$(cat "$work/driver.log")"
        }
        sleep 0.05
    done
    awk -v hz="$ticks" '{ printf "%.3f\n", ($14 + $15) / hz }' "/proc/$app/stat"
    touch "$work/$1.read"
}

# Sets cpu to klt.exe's seconds from its start to the end's message, receiving to those of
# the reception alone and wine_cpu to Wine's during the reception.
measure_app() {
    play
    rm -f "$work"/receiving* "$work"/finished* "$work/received.txt"
    wine "$app_exe" </dev/null >"$work/app.log" 2>&1 &
    app=$!
    wine "$driver_exe" "$wwork" </dev/null >"$work/driver.log" 2>&1 &
    driver=$!
    local before wine_before
    before="$(app_cpu_at receiving)"
    wine_before="$(wine_seconds)"
    cpu="$(app_cpu_at finished)"
    wine_cpu="$(seconds_since "$wine_before")"
    receiving="$(awk -v a="$before" -v b="$cpu" 'BEGIN { printf "%.3f", b - a }')"
    wait "$driver" || fail "$(cat "$work/driver.log")"
    wait "$app" || fail "klt.exe ended with $?: $(cat "$work/app.log")"
    cmp -s "$work/received.txt" "$expected" || fail "klt.exe saved another history"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "Receiving $(basename "$stream") ($(stat -c %s "$stream") bytes at 200 bytes/s), $rounds rounds"
: >"$work/results"
for round in $(seq "$rounds"); do
    measure_capture
    capture="$cpu" capture_wine="$wine_cpu"
    measure_app
    ratio="$(awk -v a="$cpu" -v c="$capture" 'BEGIN { printf "%.2f", (c > 0 ? a / c : 0) }')"
    echo "$capture $cpu $receiving $ratio $capture_wine $wine_cpu" >>"$work/results"
    printf 'round %d: klt-capture.exe %.3f s, klt.exe %.3f s (receiving %.3f s), ratio %.2f; ' \
        "$round" "$capture" "$cpu" "$receiving" "$ratio"
    printf "Wine's processes meanwhile %.3f s and %.3f s\n" "$capture_wine" "$wine_cpu"
done
column_median() { cut -d' ' -f"$1" "$work/results" | median; }
printf 'CPU for one history, median of %d rounds: klt-capture.exe %.3f s, klt.exe %.3f s ' \
    "$rounds" "$(column_median 1)" "$(column_median 2)"
printf '(receiving %.3f s); klt.exe / klt-capture.exe %.2f\n' "$(column_median 3)" \
    "$(column_median 4)"
printf "Wine's server and services meanwhile: %.3f s with klt-capture.exe, %.3f s with klt.exe\n" \
    "$(column_median 5)" "$(column_median 6)"

stripped_size() {
    x86_64-w64-mingw32-strip -o "$work/stripped.exe" "$1"
    stat -c %s "$work/stripped.exe"
}
empty="$(stripped_size "$empty_exe")"
for exe in "$app_exe" "$capture_exe" "$empty_exe"; do
    size="$(stripped_size "$exe")"
    printf 'size (stripped): %-22s %8d bytes, %5.1f times the empty window program\n' \
        "$(basename "$exe")" "$size" "$(awk -v s="$size" -v e="$empty" 'BEGIN { print s / e }')"
done
