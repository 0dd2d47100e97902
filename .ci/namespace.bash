# Sourced by the scripts that run as the first process of a PID and mount
# namespace of their own (.ci/private's, .ci/trixie's): how they end what
# they started.

# end_namespace DIR: every other process of the namespace sent TERM (from its
# first process, kill -1 reaches them all and nothing outside), ten seconds
# to go, then KILL; then each mount at or under DIR unmounted, the last made
# first.
end_namespace() {
  local i target
  if (($$ == 1)); then
    kill -TERM -1 2>/dev/null || true
    for ((i = 0; i < 100; i++)); do
      kill -0 -1 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL -1 2>/dev/null || true
    wait || true
  fi
  findmnt --raw --noheadings --output TARGET | awk -v d="$1" '$0 == d || index($0, d "/") == 1' | tac |
    while read -r target; do umount "$target" || umount --lazy "$target"; done
}
