#!/usr/bin/env bash
# The app's window receiving from a COM port under Wine: the port is mapped in Wine's registry
# to a pseudo-terminal the Linux klt-sim plays into (so the system lists it, as a driver's
# port is listed), then win32_shell_reception_test.exe chooses it, receives and saves.
# Usage: reception-under-wine.sh KLT_SIM TEST_EXE STREAM EXPECTED   (WINEPREFIX set)
set -euo pipefail
sim="$1" test_exe="$2" stream="$3" expected="$4"
: "${WINEPREFIX:?the Wine prefix to map the port in}"
port="COM35"
key='HKLM\Software\Wine\Ports'

work="$(mktemp -d)"
sim_pid=""
cleanup() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    wine reg delete "$key" /v "$port" /f >/dev/null 2>&1 || true
    wineserver -k 2>/dev/null || true
    wineserver --persistent=300 </dev/null >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

XDG_RUNTIME_DIR="$work" "$sim" --delay 0.5 --burst "$stream" >"$work/port" 2>"$work/sim.log" &
sim_pid=$!
for _ in $(seq 100); do
    [ -s "$work/port" ] && break
    sleep 0.1
done
pts="$(head -n 1 "$work/port")"
[ -n "$pts" ] || fail "no virtual port: $(cat "$work/sim.log")"

# Wine reads its port map when its server starts.
wine reg add "$key" /v "$port" /d "/dev/$pts" /f >/dev/null 2>&1
wineserver -k 2>/dev/null || true
wineserver --persistent=300 </dev/null >/dev/null 2>&1
echo "$port -> /dev/$pts"

KLT_TEST_PORT="$port" KLT_TEST_WORK="$(winepath -w "$work")" \
    KLT_TEST_EXPECTED="$(winepath -w "$expected")" WINEDEBUG=-all \
    timeout 180 wine "$test_exe" || fail "the reception test failed"
