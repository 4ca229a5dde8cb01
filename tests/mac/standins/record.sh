# Sourced by every stand-in: appends the call, "NAME [argument] [argument]...", to $STANDIN_LOG.
_line=$(basename "$0")
for _argument in "$@"; do _line="$_line [$_argument]"; done
printf '%s\n' "$_line" >>"${STANDIN_LOG:-/dev/null}"
