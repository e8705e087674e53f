#!/bin/sh
# Checks the plug-in's layer order: a file under plugin/ may include headers of
# its own folder and of the folders below it, never of a folder above it.
# Prints each offending #include line (file:line: text) and fails when there is
# one; a folder of plugin/ that has no place in the order fails too, so a new
# folder is placed on purpose.
#
# usage: check_layers.sh [plugin-folder]   (default: plugin/ beside tools/)
#
# The order, bottom first; folders on one line are one level and may include
# each other. Keep it in step with plugin/README.md.
LAYERS='
resources util
base
http
services
registry
dialogs
signin
ui
shell
'

root=${1:-$(dirname "$0")/../plugin}
if [ ! -d "$root" ]; then
  echo "check_layers: no folder $root" >&2
  exit 2
fi

# "folder level" pairs, one per line.
levels=$(printf '%s\n' "$LAYERS" | awk 'NF { for (i = 1; i <= NF; i++) print $i, n; n++ }')

status=0
for dir in "$root"/*/; do
  name=$(basename "$dir")
  [ "$name" = config ] && continue  # build inputs only, no C++
  if ! printf '%s\n' "$levels" | grep -q "^$name "; then
    echo "check_layers: plugin/$name has no place in the layer order" >&2
    status=1
  fi
done

# Every quoted include whose first path part is a plug-in folder, with the
# level of the including file's folder and of the included one. A relative
# path ("../") would hide which layer it reaches, so it is refused outright.
bad=$(cd "$root" && grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"([a-z_]+|\.\.)/' \
        $(find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort) /dev/null |
  awk -v levels="$levels" '
    BEGIN {
      n = split(levels, rows, "\n")
      for (i = 1; i <= n; i++) { split(rows[i], f, " "); if (f[1] != "") level[f[1]] = f[2] }
    }
    {
      split($0, where, ":")
      from = where[1]; sub(/\/.*/, "", from)
      if ($0 ~ /"\.\.\//) { print "plugin/" $0 "   (spell includes from plugin/, not relative)"; next }
      match($0, /"[a-z_]+\//)
      to = substr($0, RSTART + 1, RLENGTH - 2)
      if ((from in level) && (to in level) && level[to] > level[from])
        print "plugin/" $0 "   (" from " may not include " to ")"
    }')

if [ -n "$bad" ]; then
  printf '%s\n' "$bad"
  echo "check_layers: $(printf '%s\n' "$bad" | wc -l) include(s) break the layer order" >&2
  status=1
fi
[ $status -eq 0 ] && echo "check_layers: every include in $(cd "$root" && pwd) keeps the layer order"
exit $status
