#!/usr/bin/env bash
# demo/play_story.sh BUILD_TREE [--gui SHOTS_DIR]: the whole story of
# demo/drive_story.script, played by the built pdfhost and plug-in against a
# cloud emulator this script starts (and stops) with the demo's Drive:
#   1. a Google account added from File > Open, through the browser sign-in
#      (the browser is scripted-browser, signing in as Ada and allowing access);
#   2. its place and page, Browse, two folders down and back up, each column sorted;
#   3. a PDF opened from Drive, turned and saved back (Drive's md5 before and
#      after is printed and compared), then saved as a new file into Reports;
#   4. a second pdfhost on the same configuration folder: the recent list;
#   5. the account removed.
# Headless by default. --gui: on GTK, on $DISPLAY at a pace a person can follow
# (DEMO_PACE_MS, default 700), or on a private Xvfb when there is no display;
# each "# shot NAME" line of the story becomes SHOTS_DIR/NN-NAME.png.
# Exits non-zero when a step of the story did not hold.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${1:?usage: demo/play_story.sh BUILD_TREE [--gui SHOTS_DIR]}
BIN=$(cd "$BUILD/bin" && pwd)
GUI=
SHOTS=
if [ "${2:-}" = --gui ]; then
  GUI=1
  SHOTS=${3:?--gui needs the folder for the screenshots}
fi
SAVED_NAME="Welcome rotated.pdf"

WORK=$(mktemp -d)
# $BROWSER is split at blanks: the browser's own folder has none, whatever $TMPDIR holds.
BROWSER_DIR=$(mktemp -d -p /tmp demo-browser-XXXXXX)
EMULATOR_PID=
cleanup() {
  set +e
  if [ -n "$EMULATOR_PID" ]; then
    kill "$EMULATOR_PID" 2>/dev/null
    wait "$EMULATOR_PID" 2>/dev/null
  fi
  rm -rf -- "$WORK" "$BROWSER_DIR"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
  echo "demo: $*" >&2
  exit 1
}
section() { printf '\n==== %s ====\n' "$1"; }

# The emulator with the demo's Drive: sets EMU_URL, EMU_CA, EMU_CONTROL and
# DEMO_IDS (the seeded files, "<id> <path>" lines) and points the plug-in and
# the scripted browser at it.
start_emulator() {
  local folder=$WORK/emulator conf=plugin/config/service_credentials.conf client secret ready="" i
  mkdir -p "$folder"
  # The plug-in's own OAuth client (a host that is not the suite takes set 1),
  # registered as a Desktop app: any port on the loopback address.
  client=$(sed -n 's/^set1\.googleClientId=//p' "$conf").apps.googleusercontent.com
  secret=$(sed -n 's/^set1\.googleClientSecret=//p' "$conf")
  # Made before the emulator starts: the background job opens it in its own
  # time, and the wait below must find the file from its first look.
  : >"$folder/emulator.out"
  "$BIN/cloud-emulator" --port 0 --data "$folder/data" --google-strict \
    --client "$client,$secret,http://127.0.0.1" >"$folder/emulator.out" 2>&1 &
  EMULATOR_PID=$!
  # The ready line comes once it listens: 30 s at most.
  for ((i = 0; i < 300; i++)); do
    ready=$(sed -n 's/^cloud-emulator ready //p' "$folder/emulator.out")
    [ -n "$ready" ] && break
    kill -0 "$EMULATOR_PID" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$ready" ] || { cat "$folder/emulator.out" >&2; fail "the cloud emulator did not start"; }
  IFS=$'\t' read -r EMU_URL EMU_CA EMU_CONTROL < <(python3 -c \
    'import json,sys; r=json.loads(sys.argv[1]); print(r["url"], r["ca"], r["controlToken"], sep="\t")' "$ready")
  emulator_call POST accounts '{"email":"ada@example.com","name":"Ada Lovelace","password":"ada-emulator"}' \
    >/dev/null || fail "the emulator did not take the demo's account"
  DEMO_IDS=$(python3 demo/seed_drive.py "$ready" ada@example.com) || fail "the demo's Drive could not be filled"
  local host=${EMU_URL#https://}
  export DRIVE_GOOGLE_API_HOST=$host DRIVE_GOOGLE_ACCOUNTS_HOST=$host DRIVE_GOOGLE_TOKEN_URL=$EMU_URL/token \
    DRIVE_EXTRA_CA_FILE=$EMU_CA
  export BROWSER=$BIN/scripted-browser SCRIPTED_BROWSER_CA=$EMU_CA SCRIPTED_BROWSER_EMAIL=ada@example.com \
    SCRIPTED_BROWSER_PASSWORD=ada-emulator SCRIPTED_BROWSER_LOG=$folder/browser.log
  unset DRIVE_GOOGLE_SIGNIN
}

# A call of the emulator's control API: METHOD PATH [JSON]; prints the answer.
emulator_call() {
  curl -sf --cacert "$EMU_CA" -H "X-Emulator-Token: $EMU_CONTROL" -H 'Content-Type: application/json' \
    -X "$1" "$EMU_URL/_emulator/$2" ${3:+-d "$3"}
}

# The md5Checksum Drive holds for the seeded file at path $1.
drive_md5() {
  local id
  id=$(awk -v p="$1" '{ i = $1; sub(/^[^ ]+ /, ""); if ($0 == p) print i }' <<<"$DEMO_IDS")
  emulator_call GET "files/$id" | python3 -c 'import json,sys; print(json.load(sys.stdin)["md5Checksum"])'
}

# Writes one part of the story ("first": the lines up to the restart mark,
# "second": the rest) to $2. With SHOTS set, each "# shot NAME" line becomes
# a screenshot SHOTS/NN-NAME.png (numbered on from the first part); PACE, when
# set, is the least time in ms between two commands.
PACE=
write_story() {
  local part=$1 script=$2 first start=0
  first=$(sed -n '1,/^# ==== restart/p' demo/drive_story.script | grep -c '^# shot ' || true)
  [ "$part" = first ] || start=$first
  {
    [ -z "$PACE" ] || echo "pace $PACE"
    if [ "$part" = first ]; then
      sed -n '1,/^# ==== restart/p' demo/drive_story.script
    else
      sed -n '/^# ==== restart/,$p' demo/drive_story.script
    fi | awk -v shots="$SHOTS" -v n="$start" \
      'shots != "" && /^# shot / { printf "screenshot %s/%02d-%s.png\n", shots, ++n, $3; next } { print }'
  } | sed "s|{saved}|$SAVED_NAME|g" >"$script"
}

# What the scripted browser did at the sign-in: each request, with the values
# of code, state and code_challenge shortened.
show_browser_log() {
  section "What the user's browser did at the sign-in"
  sed -E -e '/^(start|done)$/d' -e 's/((code|state|code_challenge)=[^&# ]{6})[^&# ]*/\1.../g' -e 's/^/  /' \
    "$WORK/emulator/browser.log"
}

# The user turns to the browser once they have seen the waiting dialog: the
# browser (a wrapper around scripted-browser) waits for the file $GO, which
# the reader of pdfhost's output makes when the story has checked the dialog
# (and, on GTK, photographed it). pdfhost prints each command as it plays it.
GO=$WORK/browser-go
make_browser() {
  cat >"$BROWSER_DIR/browser" <<EOT
#!/bin/sh
# Up to 5 minutes, the sign-in's own limit.
i=0
while [ ! -e "$GO" ] && [ \$i -lt 3000 ]; do sleep 0.1; i=\$((i + 1)); done
exec "$BROWSER" "\$@"
EOT
  chmod +x "$BROWSER_DIR/browser"
  BROWSER=$BROWSER_DIR/browser
}

# Plays one part in pdfhost: headless, on the display, or on a private Xvfb.
play() {
  local part=$1 script=$WORK/$1.script seen='^> expect Continue in your browser$' line
  local host=("$BIN/pdfhost" --headless)
  write_story "$part" "$script"
  if [ -n "$GUI" ]; then
    seen='^screenshot .*-sign-in-waiting\.png$'
    host=("$BIN/pdfhost")
    [ -n "${DISPLAY:-}" ] || host=(tests/integration/gui/with_xvfb.sh "$BIN/pdfhost")
  fi
  "${host[@]}" --config-dir "$WORK/config" --script "$script" | while IFS= read -r line; do
    printf '%s\n' "$line"
    [[ ! $line =~ $seen ]] || : >"$GO"
  done
}

mkdir -p "$WORK/config" "$WORK/tmp"
# The plug-in's temporary copies go in the demo's folder too.
export TMPDIR=$WORK/tmp
start_emulator
if [ -n "$GUI" ]; then
  rm -rf "$SHOTS"
  mkdir -p "$SHOTS"
  SHOTS=$(cd "$SHOTS" && pwd)
  [ -z "${DISPLAY:-}" ] || PACE=${DEMO_PACE_MS:-700}
fi
make_browser

section "The demo's Drive (ada@example.com)"
sed 's/^[^ ]* /  /' <<<"$DEMO_IDS"
before=$(drive_md5 Welcome.pdf)
echo "Welcome.pdf on Drive: md5 $before"

section "pdfhost plays demo/drive_story.script: the sign-in, the account page, browsing, open, save, Save As"
status=0
play first || status=$?
[ "$status" -eq 0 ] || fail "the story did not hold (pdfhost exited with $status)"
after=$(drive_md5 Welcome.pdf)
echo "Welcome.pdf on Drive: md5 $after (before the save: $before)"
[ "$after" != "$before" ] || fail "saving did not change Welcome.pdf on Drive"
show_browser_log

section "pdfhost starts again on the same settings: the recent list, the account removed"
play second || status=$?
[ "$status" -eq 0 ] || fail "the story did not hold after the restart (pdfhost exited with $status)"
if [ -n "$GUI" ]; then
  section "Screenshots"
  ls -1 "$SHOTS"/*.png
fi
section "The story held"
