#!/bin/sh
# klt --version and --help answer and exit 0 without a display, as the tools do.
# Usage: answers-without-display.sh KLT_BINARY VERSION
set -u
app=$1
version=$2
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

out=$("$app" --version) || { echo "klt --version failed"; exit 1; }
[ "$out" = "klt $version" ] || { echo "klt --version printed: $out"; exit 1; }

out=$("$app" --help) || { echo "klt --help failed"; exit 1; }
case "$out" in
"Usage: klt [OPTIONS] [FILE]"*) ;;
*) echo "klt --help printed: $out"; exit 1 ;;
esac
