# Sourced by the scripts that run as the first process of a PID and mount
# namespace of their own (.ci/private's, .ci/trixie's): how they end what
# they started, how the next run removes what a run killed outright left,
# and the overlay of the root that some of them work in.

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

# overlay_root DIR: DIR/root, an overlay of the host's root on a tmpfs
# mounted at DIR (a folder of this run's own, from mktemp -d), with /proc and
# /dev: what is written there (dpkg's state, an install) stays on the tmpfs,
# and end_namespace DIR takes it all down. An overlay of / holds only the file
# system mounted there, which must hold /etc, /usr and dpkg's state.
overlay_root() {
  local dir
  for dir in /etc /usr /var/lib/dpkg; do
    [[ $(findmnt --noheadings --output TARGET --target "$dir") == / ]] ||
      { echo "$0: $dir is not on the root file system, which the overlay holds" >&2; return 1; }
  done
  mount -t tmpfs -o mode=0700 tmpfs "$1"
  mkdir "$1/upper" "$1/work" "$1/root"
  mount -t overlay overlay -o "lowerdir=/,upperdir=$1/upper,workdir=$1/work" "$1/root"
  mount -t proc proc "$1/root/proc"
  mount --rbind /dev "$1/root/dev"
}
