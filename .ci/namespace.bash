# Sourced by the scripts that run as the first process of a PID and mount
# namespace of their own (.ci/private's, .ci/trixie's): how they end what
# they started.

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
  # findmnt --raw writes a space, a non-ASCII byte or a backslash in a path
  # as \xNN, which printf %b turns back into the byte.
  findmnt --raw --noheadings --output TARGET | tac | while read -r target; do
    printf -v target '%b' "$target"
    [[ $target == "$1" || $target == "$1"/* ]] || continue
    umount "$target" || umount --lazy "$target"
  done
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
      echo "removing $dir, left by a run that was killed"
      rm -rf --one-file-system "$dir"
    fi
  done
  scratch=$(mktemp -d "$TMPDIR/$1.XXXXXX")
  exec 9>"$scratch/lock"
  flock 9
}
