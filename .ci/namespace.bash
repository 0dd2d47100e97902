# Sourced by the scripts that run as the first process of a PID and mount
# namespace of their own (.ci/private's): how they end what they started,
# and how the next run removes what a run killed outright left.

# mounts_under DIR: each mount point at or under DIR, in the order made.
mounts_under() {
  findmnt --raw --noheadings --output TARGET | awk -v d="$1" '$0 == d || index($0, d "/") == 1'
}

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
  mounts_under "$1" | tac |
    while read -r target; do umount "$target" || umount --lazy "$target"; done
}

# remove_folder DIR: DIR removed, but never while anything at or under it is
# mounted here: that would be a run still going, or a mount that leaked out
# of its namespace. It is then left in place, and the status is 1.
remove_folder() {
  if [[ -n $(mounts_under "$1") ]]; then
    echo "$1 still has mounts; left in place" >&2
    return 1
  fi
  rm -rf --one-file-system -- "$1"
}

# remove_left DIR: DIR, which a run killed outright left (its mounts and
# processes ended with its namespaces), removed. The caller holds the lock
# that such a run held, so no run uses DIR any more.
remove_left() {
  echo "removing $1, left by a run that was killed"
  remove_folder "$1"
}
