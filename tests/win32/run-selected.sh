# Sourced by the scripts that run part of a GoogleTest program under Wine.
# run_selected LOG COMMAND...: runs COMMAND, a test program with a --gtest_filter, shows its
# output and fails when it fails, when the filter selected no test (a renamed test would
# otherwise pass unseen) or when a selected test skipped (it found nothing to test with).
run_selected() {
    local log="$1" status=0
    shift
    "$@" >"$log" 2>&1 || status=$?
    cat "$log"
    [ "$status" -eq 0 ] || return "$status"
    if grep -q '^\[  SKIPPED \]' "$log"; then
        echo "FAIL: a selected test skipped: $*" >&2
        return 1
    fi
    if ! grep -q '^\[  PASSED  \] [1-9]' "$log"; then
        echo "FAIL: no test selected by: $*" >&2
        return 1
    fi
}
