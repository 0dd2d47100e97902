# Sourced by the scripts that run as the first process of a PID and mount
# namespace of their own (.ci/private's, .ci/trixie's): how they end what
# they started, and the overlay of the root that some of them work in.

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
