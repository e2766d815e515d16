#!/usr/bin/env bash
# klt-capture.exe under Wine: the port list, then two histories in turn received from a
# pseudo-terminal the Linux klt-sim plays into, each written byte for byte as klt-decode.exe
# writes the same stream: first from COM34, then by a port name and into a file name beyond
# any ANSI code page (é, 😀), which reach the program through its UTF-16 command line.
# Usage: capture-under-wine.sh KLT_SIM CAPTURE_EXE DECODE_EXE STREAM   (WINEPREFIX set)
set -euo pipefail
sim="$1" capture="$2" decode="$3" stream="$4"
: "${WINEPREFIX:?the Wine prefix to map the port in}"
port_number=34
link="$WINEPREFIX/dosdevices/com$port_number"
unicode_port="COMé😀"
unicode_link="$WINEPREFIX/dosdevices/comé😀"
# Wine hands arguments on to the program's command line in the locale's encoding.
export LC_ALL=C.UTF-8

work="$(mktemp -d)"
sim_pid=""
cleanup() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -f "$link" "$unicode_link"
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Wine lists no ports (its SetupAPI has no "Ports" devices): the list is empty and says so,
# status 1. On Windows every line names a COM or LPT port.
list_status=0
wine "$capture" --list >"$work/list.out" 2>"$work/list.err" || list_status=$?
case "$list_status" in
0) grep -qvE '^(COM|LPT)[0-9]+' "$work/list.out" && fail "--list: $(cat "$work/list.out")" ;;
1) [ -s "$work/list.out" ] && fail "--list printed ports yet failed" ;;
*) fail "--list ended with status $list_status: $(cat "$work/list.err")" ;;
esac
echo "--list: status $list_status"

# The simulator's own virtual port, set raw at 2400 8E2 before Wine opens it; it plays on
# every open of the port, as a machine sends its history whenever asked: a second capture
# from the same port, as a user takes the next history, must find the line as the first did.
XDG_RUNTIME_DIR="$work" "$sim" --repeat --delay 0.5 --burst "$stream" >"$work/port" \
    2>"$work/sim.log" &
sim_pid=$!
for _ in $(seq 100); do
    [ -s "$work/port" ] && break
    sleep 0.1
done
port="$(head -n 1 "$work/port")"
[ -n "$port" ] || fail "no virtual port: $(cat "$work/sim.log")"
ln -sfn "/dev/$port" "$link"
ln -sfn "/dev/$port" "$unicode_link"
echo "COM$port_number and $unicode_port -> /dev/$port"

wine "$decode" "$(winepath -w "$stream")" "$(winepath -w "$work/expected.txt")"
take=0
for name in "COM$port_number:history.txt" "$unicode_port:historique-é-😀.txt"; do
    take=$((take + 1))
    file="$work/${name#*:}"
    status=0
    timeout 120 wine "$capture" "${name%%:*}" "$(winepath -w "$file")" 2>"$work/capture.err" ||
        status=$?
    cat "$work/capture.err" >&2
    [ "$status" -eq 0 ] || fail "capture $take ended with status $status"
    cmp "$work/expected.txt" "$file" || fail "history $take differs from klt-decode's"
    echo "history $take: $(wc -c <"$file") bytes, equal to klt-decode's"
    # The simulator looks at the port every 10 ms; a person takes longer to start again.
    sleep 0.2
done
