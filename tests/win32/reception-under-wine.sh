#!/usr/bin/env bash
# Receiving from a COM port under Wine: the port is mapped in Wine's registry to a
# pseudo-terminal the Linux klt-sim plays into (so the system lists it, as a driver's port is
# listed). First win32_shell_reception_test.exe receives with the app's window in its own
# process; then, on a fresh play each, klt_exe_tests.exe gives klt.exe itself a whole reception
# from outside, once by commands and dialog controls and once by keyboard input alone.
# Usage: reception-under-wine.sh KLT_SIM TEST_EXE KLT_EXE_TEST STREAM EXPECTED (WINEPREFIX set)
set -euo pipefail
. "$(dirname "$0")/run-selected.sh"
sim="$1" test_exe="$2" exe_test="$3" stream="$4" expected="$5"
: "${WINEPREFIX:?the Wine prefix to map the port in}"
port="COM35"
key='HKLM\Software\Wine\Ports'

work="$(mktemp -d)"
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
    wine reg delete "$key" /v "$port" /f >/dev/null 2>&1 || true
    restart_wine
    rm -rf "$work"
}
# Wine reads its port map when its server starts. Its background services are started here
# with no terminal or pipe: started by a later test's program instead, they would hold that
# test's output open and CTest would wait for them.
restart_wine() {
    wineserver -k 2>/dev/null || true
    wineserver --persistent=300 </dev/null >/dev/null 2>&1 || true
    wineboot </dev/null >/dev/null 2>&1 || true
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# A new simulator on a new pseudo-terminal, mapped as the port.
play() {
    stop_sim
    rm -f "$work/port"
    XDG_RUNTIME_DIR="$work" "$sim" --delay 0.5 --burst "$stream" >"$work/port" 2>"$work/sim.log" &
    sim_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/port" ] && break
        sleep 0.1
    done
    pts="$(head -n 1 "$work/port")"
    [ -n "$pts" ] || fail "no virtual port: $(cat "$work/sim.log")"
    wine reg add "$key" /v "$port" /d "/dev/$pts" /f >/dev/null 2>&1
    restart_wine
    echo "$port -> /dev/$pts"
}

run() {
    KLT_TEST_PORT="$port" KLT_TEST_WORK="$(winepath -w "$work")" \
        KLT_TEST_EXPECTED="$(winepath -w "$expected")" WINEDEBUG=-all \
        run_selected "$work/test.log" timeout 180 wine "$@"
}

play
run "$test_exe" || fail "the window's reception failed"
play
run "$exe_test" --gtest_filter='KltExeReception.*' || fail "klt.exe's reception failed"
play
run "$exe_test" --gtest_filter='KltExeKeys.*' || fail "klt.exe's reception by keys failed"
