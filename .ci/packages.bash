# Sourced by the package checks.
# one GLOB: the one file that GLOB names; a leftover second one is an error.
one() {
  local files
  mapfile -t files < <(compgen -G "$1")
  ((${#files[@]} == 1)) || { echo "want exactly one $1, have ${#files[@]}" >&2; exit 1; }
  printf '%s\n' "${files[0]}"
}
# What every program must print, as report.txt states it (the x
# keeps its last line feed from $( )).
report=$(cat "$(dirname "${BASH_SOURCE[0]}")/../report.txt" && echo x)
report=${report%x}
# prints_report COMMAND...: COMMAND prints the report, no more, and exits 0
# (the x keeps the last line feed from $( ); the status follows it).
prints_report() { [[ $("$@"; echo "x$?") == "${report}x0" ]]; }
# changed_deb DEB DIR OUT COMMAND: DEB unpacked anew into DIR, changed there
# by COMMAND (run in DIR), and packed into OUT as root's, with its md5sums made
# anew: a package unfit in that one way alone.
changed_deb() {
  rm -rf "$2"
  dpkg-deb --raw-extract "$1" "$2"
  (cd "$2" && eval "$4" && find usr -type f -exec md5sum {} + | sort -k 2 >DEBIAN/md5sums)
  dpkg-deb --root-owner-group -Zgzip --build "$2" "$3" >/dev/null
}
# lintian_silent [--source] FILE...: lintian -I -E --pedantic finds nothing in
# them; with --source (a .dsc, a source .changes), lintian -I --pedantic, as
# the archive judges an upload, without the experimental tags. A lintian that
# does not know debian/control's Standards-Version yet (Debian 12's knows
# 4.6.2 at most) calls it newer than any: that one tag is left out there.
lintian_silent() {
  local findings status=0 options=(-I -E --pedantic) standards
  if [[ $1 == --source ]]; then
    options=(-I --pedantic)
    shift
  fi
  standards=$(sed -n 's/^Standards-Version: //p' "$(dirname "${BASH_SOURCE[0]}")/../debian/control")
  grep -qF "\"version\" : \"$standards" /usr/share/lintian/data/debian-policy/releases.json ||
    options+=(--suppress-tags newer-standards-version)
  findings=$(LC_ALL=C lintian "${options[@]}" --fail-on error,warning,info,pedantic "$@" 2>&1) || status=$?
  findings=$(grep -v '^running with root privileges is not recommended!$' <<<"$findings" || true)
  if [[ -n $findings || $status != 0 ]]; then
    printf '%s\n' "$findings"
    echo "lintian has findings (exit status $status)" >&2
    return 1
  fi
}
