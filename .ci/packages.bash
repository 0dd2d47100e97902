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
# lintian_silent FILE...: lintian -I -E --pedantic finds nothing in them.
lintian_silent() {
  local findings status=0
  findings=$(LC_ALL=C lintian -I -E --pedantic --fail-on error,warning,info,pedantic "$@" 2>&1) || status=$?
  findings=$(grep -v '^running with root privileges is not recommended!$' <<<"$findings" || true)
  if [[ -n $findings || $status != 0 ]]; then
    printf '%s\n' "$findings"
    echo "lintian has findings (exit status $status)" >&2
    return 1
  fi
}
