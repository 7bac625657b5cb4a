#!/usr/bin/env bash
# scripts/run --help has a line for every option its parser takes and names none it does not take;
# the options are read from the parser's own case statement, so a new option without a help line
# fails here. A wrong option is refused before anything starts.
#   tests/scripts/test_run_help.sh [ROOT]
set -uo pipefail
root="${1:-$(dirname "$0")/../..}"
run="$root/scripts/run"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# The patterns of the option loop's case statement, one a line ("--wait=*", "-h", ...).
parsed=$(awk '
  /^while \[ \$# -gt 0 \]; do$/ { inloop = 1; next }
  inloop && /^  esac$/ { exit }
  inloop && match($0, /^    [^ ()]+\)/) { print substr($0, 5, RLENGTH - 5) }
' "$run" | tr '|' '\n' | grep -v '^\*$')
[ -n "$parsed" ] || { echo "FAIL: no options found in the case statement of $run"; exit 1; }

help=$("$run" --help 2>/dev/null)
rc=$?
[ "$rc" -eq 0 ] || fail "scripts/run --help ended with $rc"
[ "$("$run" -h 2>/dev/null)" = "$help" ] || fail "scripts/run -h does not print what --help prints"
# The option column of each option line: "  --scheme ID, --scheme=ID   store..." gives
# "--scheme ID, --scheme=ID".
columns=$(printf '%s\n' "$help" | sed -n 's/^  \(-[^ ].*\)$/\1/p' | sed 's/   *[^ ].*$//; s/  .*$//')
# Its options, as the parser spells them: "--x=ID" as "--x=*", "--x[=A|B]" as "--x" and "--x=*".
listed=$(printf '%s\n' "$columns" | tr ',' '\n' | sed 's/^ *//' | grep '^-' | sed 's/ .*$//' |
  sed -E 's/^(-[-a-z0-9]+)\[=.*\]$/\1\n\1=*/; s/^(-[-a-z0-9]+)=.+$/\1=*/')
shown=$(printf '%s\n' "$listed" | sort -u)

# Not piped: grep -q leaves at its first match, and the writer behind it would die of SIGPIPE, which
# pipefail counts as a miss.
while read -r option; do
  grep -qxF -- "$option" <<<"$shown" || fail "scripts/run parses $option but --help has no line for it"
done <<<"$parsed"
while read -r option; do
  grep -qxF -- "$option" <<<"$parsed" || fail "scripts/run --help lists $option, which it does not parse"
done <<<"$shown"
# One line each: no option is listed twice.
dups=$(printf '%s\n' "$listed" | sort | uniq -d | tr '\n' ' ')
[ -z "$dups" ] || fail "--help lists more than once: $dups"

out=$("$run" --no-such-option 2>"${TMPDIR:-/tmp}/run_help.$$")
rc=$?
err=$(cat "${TMPDIR:-/tmp}/run_help.$$"); rm -f "${TMPDIR:-/tmp}/run_help.$$"
[ "$rc" -eq 2 ] || fail "an unknown option ended with $rc, not 2"
[ -z "$out" ] || fail "an unknown option printed to stdout (something started): $out"
[[ "$err" == *"unknown option --no-such-option"* ]] || fail "an unknown option is not named in: $err"

[ "$failed" -eq 0 ] && echo "scripts/run --help lists every option it parses, and only those"
exit "$failed"
