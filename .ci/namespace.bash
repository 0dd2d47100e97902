# Sourced by the scripts that run as the first process of a PID and mount
# namespace of their own (.ci/private's): how they end what they started,
# and how the next run removes what a run killed outright left.

# mounts_under DIR: each mount point at or under DIR, in the order made.
# findmnt --raw writes a space, a non-ASCII byte or a backslash in a path as
# \xNN, which printf %b turns back into the byte.
mounts_under() {
  local target
  findmnt --raw --noheadings --output TARGET | while read -r target; do
    printf -v target '%b' "$target"
    if [[ $target == "$1" || $target == "$1"/* ]]; then
      printf '%s\n' "$target"
    fi
  done
}

# end_namespace DIR: every other process of the namespace sent TERM (from its
# first process, kill -1 reaches them all and nothing outside), ten seconds
# to go, then KILL; then each mount at or under DIR unmounted, the last made
# first, whatever bytes its path holds.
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

# own_folder NAME: scratch, a new folder $TMPDIR/NAME.XXXXXX, root's, locked
# (descriptor 9) while this run lasts. First, the folders of that name that
# killed runs left (SIGKILL, SIGHUP: their mounts and processes ended with
# their namespaces) are removed: those that are root's alone, no link, whose
# run no longer holds the lock.
own_folder() {
  local dir
  for dir in "$TMPDIR/$1".*; do
    [[ -d $dir && ! -L $dir && $(stat -c %u:%A "$dir") =~ ^0:drwx(------|r-xr-x)$ ]] || continue
    if flock --nonblock "$dir/lock" true 2>/dev/null; then
      remove_left "$dir" || true
    fi
  done
  scratch=$(mktemp -d "$TMPDIR/$1.XXXXXX")
  exec 9>"$scratch/lock"
  flock 9
}
