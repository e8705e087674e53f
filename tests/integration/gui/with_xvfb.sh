#!/usr/bin/env bash
# Runs a command on an X display of its own: a private Xvfb server that picks
# a free display number itself (-displayfd), so tests running side by side
# never share or race for one, and that ends with the command. The command's
# exit status is the script's. The GUI tests' ctest launcher.
set -u
work=$(mktemp -d) || exit 1
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
display=
# The server writes its display number once it accepts clients; 60 s at most.
if ! read -r -t 60 display <"$work/display" || [ -z "$display" ]; then
  echo "with_xvfb: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$work"
  exit 1
fi
status=0
# In the sanitizer build: the toolkit's own lifetime allocations are not ours to report.
export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan_gtk.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
DISPLAY=":$display" "$@" || status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -rf "$work"
exit "$status"
