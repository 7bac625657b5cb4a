# shellcheck shell=bash
# Sourced by the scripts. The step lines a person follows a long run by, one form for all:
#   ==> [3/5] Building the till (build/test)
# and the waits under them, each saying what it waits for and how long it took. A script that another
# one starts as some of its steps (scripts/deps, scripts/build) goes on with its caller's count, given
# in KELVANE_STEP (the steps done) and KELVANE_STEPS (of how many); started alone, it counts nothing.

step_done=${KELVANE_STEP:-0}
step_total=${KELVANE_STEPS:-}

# step TEXT: the next step's line.
step() {
  step_done=$((step_done + 1))
  if [ -n "$step_total" ]; then
    echo "==> [$step_done/$step_total] $*"
  else
    echo "==> $*"
  fi
}

# substeps N COMMAND...: runs a script that prints N step lines of its own as the next N steps.
substeps() {
  local count=$1
  shift
  KELVANE_STEP=$step_done KELVANE_STEPS=$step_total "$@"
  step_done=$((step_done + count))
}

# Tenths of a second since the epoch, into wait_now (no subshell: it is read ten times a second).
wait_clock() {
  local micros=${EPOCHREALTIME//[!0-9]/}
  wait_now=$((micros / 100000))
}

# On a terminal a wait is one line that counts up (or down) in place; in a log it is one line,
# begun when the wait starts and ended with its outcome.
wait_begin() {
  wait_line="    $1..."
  if [ -t 1 ]; then printf '%s' "$wait_line"; else printf '%s ' "$wait_line"; fi
}
wait_show() {
  if [ -t 1 ]; then printf '\r\033[K%s %s' "$wait_line" "$1"; fi
}
wait_end() {
  if [ -t 1 ]; then printf '\r\033[K%s %s\n' "$wait_line" "$1"; else printf '%s\n' "$1"; fi
}

# wait_until SECONDS WHAT COMMAND...: tries COMMAND ten times a second until it succeeds, at most
# SECONDS x 10 tries (a busy machine stretches them rather than cutting the wait short); says
# "waiting for WHAT" and the seconds it took, and fails when COMMAND never succeeded.
wait_until() {
  local limit=$1 what=$2 tries=0 start shown=0
  shift 2
  wait_clock
  start=$wait_now
  wait_begin "waiting for $what"
  until "$@"; do
    tries=$((tries + 1))
    wait_clock
    if [ "$tries" -ge $((limit * 10)) ]; then
      wait_end "not after $(((wait_now - start) / 10)) s"
      return 1
    fi
    if [ $(((wait_now - start) / 10)) -gt "$shown" ]; then
      shown=$(((wait_now - start) / 10))
      wait_show "$shown s"
    fi
    sleep 0.1
  done
  wait_clock
  wait_end "$(((wait_now - start) / 10)).$(((wait_now - start) % 10)) s"
}

# quietly COMMAND...: COMMAND without its output, for a wait that tries it many times.
quietly() { "$@" >/dev/null 2>&1; }

# pause SECONDS WHAT: a wait of a set time (SECONDS may have a fraction), said as
# "waiting SECONDS s for WHAT" and counted down on a terminal.
pause() {
  local seconds=$1 what=$2 left
  wait_begin "waiting $seconds s for $what"
  if [ -t 1 ]; then
    left=${seconds%%.*}
    while [ "${left:-0}" -gt 0 ]; do
      wait_show "$left s left"
      sleep 1
      left=$((left - 1))
    done
    [ "$seconds" = "${seconds%%.*}" ] || sleep "0.${seconds#*.}"
  else
    sleep "$seconds"
  fi
  wait_end "done"
}
