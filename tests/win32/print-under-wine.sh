#!/usr/bin/env bash
# Printing under Wine: a private CUPS scheduler (its own configuration under a temporary folder,
# listening on a Unix socket only) with a file: queue and a PDF driver is the default printer
# Wine sees through CUPS_SERVER. win32_print_test.exe prints a two-page history on it; the PDF
# must hold two pages whose first row's white cell boxes start at 30 / 86 / 141 mm from the
# paper's left edge and 15 mm from its top, and whose counter box stands at 105 x 280 mm.
# Usage: print-under-wine.sh TEST_EXE HISTORY (WINEPREFIX set)
set -euo pipefail
test_exe="$1" history="$2"
: "${WINEPREFIX:?the Wine prefix to print from}"
here="$(cd "$(dirname "$0")" && pwd)"

work="$(mktemp -d)"
chmod 755 "$work"
cupsd_pid=""
cleanup() {
    if [ -n "$cupsd_pid" ]; then
        kill "$cupsd_pid" 2>/dev/null || true
        wait "$cupsd_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    [ -f "$work/logs/error_log" ] && cat "$work/logs/error_log" >&2
    exit 1
}

for tool in /usr/sbin/cupsd lpadmin lpstat pdfinfo python3; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/build-windows installs it)"
done

mkdir -p "$work/conf/ppd" "$work/spool" "$work/cache" "$work/state" "$work/logs" "$work/out"
# The filters run as an unprivileged user and the queue's file is written by them.
chmod 1777 "$work/out" "$work/spool"
cat >"$work/conf/cupsd.conf" <<CONF
Listen $work/cups.sock
LogLevel warn
Browsing No
<Location />
  Order allow,deny
  Allow all
</Location>
CONF
# The user running the tests administers this scheduler (its group as the system group), so
# the test runs as root or as an ordinary user alike.
cat >"$work/conf/cups-files.conf" <<CONF
FileDevice Yes
ServerRoot $work/conf
RequestRoot $work/spool
CacheDir $work/cache
StateDir $work/state
TempDir $work/spool
AccessLog $work/logs/access_log
ErrorLog $work/logs/error_log
PageLog $work/logs/page_log
Sandboxing relaxed
SystemGroup $(id -gn)
CONF
export CUPS_SERVER="$work/cups.sock"
/usr/sbin/cupsd -f -c "$work/conf/cupsd.conf" -s "$work/conf/cups-files.conf" &
cupsd_pid=$!
for _ in $(seq 50); do
    [ -S "$CUPS_SERVER" ] && lpstat -r >/dev/null 2>&1 && break
    sleep 0.1
done
lpstat -r >/dev/null 2>&1 || fail "the private scheduler did not start"
pdf="$work/out/history.pdf"
lpadmin -p klt-test-pdf -E -v "file://$pdf" \
    -P /usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd 2>/dev/null ||
    fail "the file: queue could not be made"
lpadmin -p klt-test-pdf -o PageSize=A4 -o media=A4
lpadmin -d klt-test-pdf

# Two pages: the sample twice over, 400 lines, fills page 1 and two columns of page 2.
cat "$history" "$history" >"$work/history.txt"
KLT_TEST_HISTORY="$(winepath -w "$work/history.txt")" WINEDEBUG=-all timeout 120 wine "$test_exe" ||
    fail "printing failed"

# The job leaves the queue once its filters have written the file.
for _ in $(seq 300); do
    [ -z "$(lpstat -o 2>/dev/null)" ] && [ -s "$pdf" ] && break
    sleep 0.1
done
[ -s "$pdf" ] || fail "no PDF came out of the queue"
python3 "$here/measure-printed-pdf.py" "$pdf" 3 2 || fail "the printed pages are misplaced"
