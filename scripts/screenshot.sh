#!/usr/bin/env bash
# Makes docs/window.png, the picture in the README: the window on the
# demonstration database, on a virtual display (run it again after a change
# to the window).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
app="$(mktemp -d)"
trap 'rm -rf "$app"' EXIT
./build/app/tavola-demo-db "$app/demo.fdb" > /dev/null
printf 'Database=%s\r\nuser_name=sysdba\r\npassword=masterkey\r\nservercharset=UTF8\r\nsqldialect=3\r\n' \
  "$app/demo.fdb" > "$app/dbconfig.txt"
mkdir -p docs
xvfb-run -a -s '-screen 0 1024x640x24' bash -c '
  TAVOLA_HOME="$1" ./build/app/tavola &
  pid=$!
  sleep 5
  # No window manager runs here: the window alone on a black screen, which
  # -trim cuts away.
  import -window root png:- | convert png:- -trim +repage docs/window.png
  kill $pid
  wait $pid || true
' screenshot "$app"
echo "docs/window.png"
