# Sourced by the package checks.
# one GLOB: the one file that GLOB names; a leftover second one is an error.
one() {
  local files
  mapfile -t files < <(compgen -G "$1")
  ((${#files[@]} == 1)) || { echo "want exactly one $1, have ${#files[@]}" >&2; exit 1; }
  printf '%s\n' "${files[0]}"
}
# What every program in a package must print.
report=$'Double Value before : 1.5\nDouble Value after : 1.5\n'
