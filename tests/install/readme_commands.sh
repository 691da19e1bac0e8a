# Sourced by the install tests that run the README's own commands, as its text gives them,
# so that what a person types is what is tested. readme_block README HEADING N: the
# commands of the Nth block (lines indented four blanks, without the indent) under the
# heading line HEADING, up to the next heading.
readme_block() {
  awk -v heading="$2" -v n="$3" '
    /^#/ { inside = ($0 == heading); block = 0; code = 0; next }
    inside && /^    / { if (!code) { block++; code = 1 } if (block == n) print substr($0, 5); next }
    inside { code = 0 }' "$1"
}

# system_commands BLOCK: BLOCK, commands for /usr/local that each start with `sudo`, made
# into a script for the caller to run as root with /usr/local as "$PREFIX"; false, saying
# why, for a block of another form, which run so could reach the real /usr/local.
system_commands() {
  local line script=
  [[ -n "$1" ]] || { echo "no commands" >&2; return 1; }
  while IFS= read -r line; do
    [[ "$line" == "sudo "*/usr/local* ]] || { echo "not a sudo command for /usr/local: $line" >&2; return 1; }
    line=${line#sudo }
    script+=${line//\/usr\/local/\"\$PREFIX\"}$'\n'
  done <<<"$1"
  printf '%s' "$script"
}

# user_commands BLOCK: BLOCK, commands for ~/.local without `sudo`, as they are; false,
# saying why, for a block of another form.
user_commands() {
  local line
  [[ -n "$1" ]] || { echo "no commands" >&2; return 1; }
  while IFS= read -r line; do
    [[ "$line" == *"~/.local"* && "$line" != *sudo* ]] ||
      { echo "not a command of the person's own for ~/.local: $line" >&2; return 1; }
  done <<<"$1"
  printf '%s\n' "$1"
}
