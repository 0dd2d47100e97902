# Sourced first, before any cd, by the scripts whose work must end with them:
# the script runs again in a session, and so a process group, of its own,
# which this shell waits for. INT, TERM or HUP sent here is sent on to that
# whole group, which has ten seconds to end before KILL, and only then does
# this shell exit, 128+N: a script killed alone would leave the command it
# runs (a cmake --build and its ninja, a dpkg-buildpackage) running on. A
# command that makes a process group of its own (ninja's jobs, .ci/private's
# namespace) ends its own when signalled.
if [[ ${POINTER_DEMO_GROUP_OF:-} != "$PPID" ]]; then
  # A background job starts with INT ignored, which it could not trap.
  POINTER_DEMO_GROUP_OF=$$ env --default-signal=INT setsid "$BASH" "$0" "$@" &
  group=$!
  end_group() {
    local i
    trap '' INT TERM HUP
    kill "-$1" -- "-$group" 2>/dev/null || kill "-$1" "$group" 2>/dev/null || true
    for ((i = 0; i < 100; i++)); do
      [[ -n $(jobs -rp) ]] || pgrep -g "$group" >/dev/null || break
      sleep 0.1
    done
    kill -KILL -- "-$group" 2>/dev/null || true
    exit $((128 + $(kill -l "$1")))
  }
  trap 'end_group INT' INT
  trap 'end_group TERM' TERM
  trap 'end_group HUP' HUP
  status=0
  wait "$group" || status=$?
  exit "$status"
fi
unset POINTER_DEMO_GROUP_OF
