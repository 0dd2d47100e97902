# Sourced by every script that may run as root, before it makes a temporary
# folder: TMPDIR is made a folder that no other user can change, for the
# script and everything it starts (mktemp, cmake, dpkg-deb, the compilers),
# or the script stops, naming it (cmake/temp-dir says which and why).
TMPDIR=$("$(dirname "${BASH_SOURCE[0]}")/../cmake/temp-dir") || exit 1
export TMPDIR
