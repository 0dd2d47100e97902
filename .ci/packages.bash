# Sourced by the package checks.
# one GLOB: the one file that GLOB names; a leftover second one is an error.
one() {
  local files
  mapfile -t files < <(compgen -G "$1")
  ((${#files[@]} == 1)) || { echo "want exactly one $1, have ${#files[@]}" >&2; exit 1; }
  printf '%s\n' "${files[0]}"
}
# What every program must print, as packaging/report.txt states it (the x
# keeps its last line feed from $( )).
report=$(cat "$(dirname "${BASH_SOURCE[0]}")/../packaging/report.txt" && echo x)
report=${report%x}
