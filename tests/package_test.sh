#!/usr/bin/env bash
# Makes the Debian package from this build and looks inside it: the programs
# side by side in /opt/tavola, the links in /usr/bin, the desktop entry with
# the Chinese name and the icon, the declared dependencies; then runs the
# unpacked batch tool from its own folder, which is its application folder.
# Arguments: the build folder, a database file to copy, a product workbook.
set -euo pipefail
build="$1" database="$2" workbook="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/out/tavola_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "one package expected, found: ${debs[*]}"
deb="${debs[0]}"

dpkg-deb -c "$deb" | awk '{ $1=$2=$3=$4=$5=""; sub(/^ +/, ""); print }' >"$work/contents"
for entry in \
  './opt/tavola/tavola' './opt/tavola/tavola-batch' './opt/tavola/tavola-sheet-reader' \
  './opt/tavola/tavola-demo-db' \
  './usr/bin/tavola -> /opt/tavola/tavola' './usr/bin/tavola-batch -> /opt/tavola/tavola-batch' \
  './usr/share/applications/tavola.desktop' './usr/share/icons/hicolor/scalable/apps/tavola.svg' \
  './usr/share/doc/tavola/README.md' './usr/share/doc/tavola/copyright' \
  './usr/share/doc/tavola/changelog.gz' './usr/share/man/man1/tavola.1.gz' \
  './usr/share/man/man1/tavola-batch.1.gz' './usr/share/doc/tavola/examples/products.csv' \
  './usr/share/doc/tavola/examples/full-mode.csv'; do
  grep -qxF "$entry" "$work/contents" || { cat "$work/contents"; fail "package lacks $entry"; }
done

depends="$(dpkg-deb -f "$deb" Depends)"
for dep in libfbclient2 libqt6widgets6 libzip4 libexpat1 qt6-qpa-plugins qt6-translations-l10n fonts-noto-cjk; do
  [[ "$depends" == *"$dep"* ]] || fail "Depends lacks $dep: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = tavola ] || fail "package name"

dpkg-deb -x "$deb" "$work/root"
desktop="$work/root/usr/share/applications/tavola.desktop"
grep -qxF 'Name[zh_TW]=商品資料匯出匯入輔助工具' "$desktop" || fail "desktop entry's Chinese name"
grep -qxF 'Exec=/opt/tavola/tavola' "$desktop" || fail "desktop entry's command"
grep -qxF 'Icon=tavola' "$desktop" || fail "desktop entry's icon"
desktop-file-validate "$desktop" || fail "desktop-file-validate"

# The unpacked copy reads dbconfig.txt from its own folder and reads the
# workbook through the reader program beside it.
app="$work/root/opt/tavola"
cp "$database" "$work/products.fdb"
printf 'Database=%s\nuser_name=sysdba\nservercharset=UTF8\nsqldialect=3\n' "$work/products.fdb" >"$app/dbconfig.txt"
unset TAVOLA_HOME TAVOLA_SHEET_READER
export LC_ALL=C.UTF-8
# The manual pages read: the batch tool's from its own --help.
zcat "$work/root/usr/share/man/man1/tavola-batch.1.gz" | grep -q 'TAVOLA_HOME' || fail "tavola-batch(1)"
zcat "$work/root/usr/share/man/man1/tavola.1.gz" | grep -q 'dbconfig.txt' || fail "tavola(1)"
"$app/tavola-batch" --help | grep -q 'TAVOLA_HOME' || fail "--help"
"$app/tavola-batch" check "$workbook" >"$work/check.out" 2>"$work/check.err" ||
  { cat "$work/check.err"; fail "check through the unpacked copy"; }
grep -q '^rows read: [1-9]' "$work/check.err" || { cat "$work/check.err"; fail "check summary"; }
# The shipped example of the product workbook checks without a problem that
# keeps a row from saving.
"$app/tavola-batch" check "$work/root/usr/share/doc/tavola/examples/products.csv" \
  >"$work/example.out" 2>"$work/example.err" ||
  { cat "$work/example.out" "$work/example.err"; fail "the product workbook example"; }

# A clerk's account: the installed folder is root's and not theirs to write,
# their own dbconfig.txt (mode 600, in ~/.config/tavola) names the database on
# the server; an import, then a wrong password, which must say in Chinese
# what to do and which file was used. Needs root (to be someone else) and the
# loopback server the test script starts.
if [ "$(id -u)" -eq 0 ] && [ -n "${TAVOLA_TEST_SERVER_PASSWORD:-}" ] && command -v setpriv >/dev/null &&
  id nobody >/dev/null 2>&1; then
  chmod 755 "$work" "$work/root" "$work/root/opt" "$app"
  rm -f "$app/dbconfig.txt"
  cp "$database" "$work/clerk.fdb" && chmod 666 "$work/clerk.fdb" # the server's user opens it
  home="$work/home" own="$work/home/.config/tavola"
  mkdir -p "$own"
  printf 'Database=localhost:%s\nuser_name=SYSDBA\npassword=%s\nservercharset=UTF8\nsqldialect=3\n' \
    "$work/clerk.fdb" "$TAVOLA_TEST_SERVER_PASSWORD" >"$own/dbconfig.txt"
  chown -R nobody:nogroup "$home" && chmod 600 "$own/dbconfig.txt"
  as_clerk() {
    setpriv --reuid=nobody --regid=nogroup --clear-groups \
      env -i HOME="$home" PATH=/usr/bin:/bin LC_ALL="$1" "${@:2}"
  }
  cp "$work/root/usr/share/doc/tavola/examples/products.csv" "$work/clerk.csv" && chmod 644 "$work/clerk.csv"
  as_clerk zh_TW.UTF-8 "$app/tavola-batch" import "$work/clerk.csv" >"$work/clerk.out" 2>"$work/clerk.err" ||
    { cat "$work/clerk.out" "$work/clerk.err"; fail "an import as a clerk"; }
  grep -q '^已存入: [1-9]' "$work/clerk.err" || { cat "$work/clerk.err"; fail "the clerk's summary in Chinese"; }
  [ ! -e "$app/Tavola.ini" ] && [ ! -e "$app/SearchData.ini" ] || fail "wrote into the installed folder"
  sed -i 's/^password=.*/password=wrong/' "$own/dbconfig.txt"
  if as_clerk zh_TW.UTF-8 "$app/tavola-batch" list >"$work/login.out" 2>"$work/login.err"; then
    fail "a wrong password was accepted"
  fi
  grep -q '使用者名稱或密碼不正確' "$work/login.err" || { cat "$work/login.err"; fail "the login error in Chinese"; }
  grep -qF "（連線設定取自 $own/dbconfig.txt）" "$work/login.err" ||
    { cat "$work/login.err"; fail "the login error names the clerk's file"; }
  echo "package: used by an ordinary account"
fi
echo "package: $(basename "$deb") checked"
