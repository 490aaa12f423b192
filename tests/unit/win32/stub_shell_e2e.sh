#!/usr/bin/env bash
# The client on the Windows shell whose web view is a recording stand-in behind the web-view
# adapter, end to end under wine (with a display of at least 2100x1400): first start from a folder
# whose name is not ASCII (the URL scheme's command row names it exactly), the window's scripts
# added to the controller and the login page served under the client's scheme, the window's size
# at 150 % scaling (144 DPI) in logical pixels and its minimum, the sign-in start clicked in the
# page refused and handed on, a sign-in link opened through the registered URL scheme and a direct
# second start handed to the running instance, the deep-link hand-back to the completion address,
# and the window geometry written at exit and restored at the next start.
#
# Usage: stub_shell_e2e.sh <tpn-desktop-stub.exe> <application id> <win32_test_helper.exe>
set -euo pipefail
built_exe=$1
app_id=$2
helper=$3
# Arguments and paths that are not ASCII reach wine as UTF-8.
export LC_ALL=C.UTF-8
work=$(mktemp -d /tmp/tpn-wine-e2e.XXXXXX)
# A prefix of the test's own: it changes the prefix's registry.
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver --kill >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- web view log:" >&2
  cat "$log" >&2 || true
  for f in "$work"/*.out; do [ -f "$f" ] && { echo "--- $f:"; cat "$f"; } >&2; done
  exit 1
}
# Every wait is for the thing itself, with room for a machine that is busy with other tests:
# a wine process takes seconds to start there, a fresh prefix tens of seconds.
wait_for() { # <seconds> <command...>
  local limit=$(($(date +%s) + $1))
  shift
  until "$@"; do
    [ "$(date +%s)" -lt "$limit" ] || return 1
    sleep 0.2
  done
}

# Any step that fails without a word of its own says which one it was.
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND (status $?)" >&2' ERR
# Making a fresh prefix failed at once, once, while other wine tests started beside it: try again.
for attempt in 1 2 3; do
  wineboot --init >/dev/null 2>&1 && [ -f "$WINEPREFIX/system.reg" ] && break
  [ "$attempt" -lt 3 ] || fail "wine could not make the test prefix"
  wineserver --kill >/dev/null 2>&1 || true
  sleep 2
done
# The prefix's server stays up between the steps below: one that ends after its last program
# drops a program that starts at that moment.
wineserver --wait || true  # the server wineboot used ends first; a second could not start
wineserver --persistent >/dev/null 2>&1 </dev/null || true
# The sign-in start goes to the system browser; in this prefix no browser is started.
wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d no-browser /f >/dev/null 2>&1
# 150 % scaling: every size below is logical pixels times 1.5 on the screen.
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
# The client runs from a folder whose name needs UTF-16 (and blanks).
folder_name='Jörg € app'
mkdir -p "$WINEPREFIX/drive_c/$folder_name"
cp "$built_exe" "$WINEPREFIX/drive_c/$folder_name/tpn-desktop-stub.exe"
exe="C:\\$folder_name\\tpn-desktop-stub.exe"
# The client's window seen from another program: its client area's width and height (physical
# pixels). The window's DPI as another program reads it is not used: wine answers 96 for a window
# of another process whatever the prefix's setting.
window_report() { # <outer width> <outer height> (0 0: as it is)
  rm -f "$work/window.json"
  TPN_HELPER_OUT=$(winepath -w "$work/window.json") wine "$helper" window "$1" "$2" >/dev/null 2>&1 ||
    fail "the helper found no window"
  tr -d '[]"' <"$work/window.json" | cut -d, -f1,2 | tr ',' 'x'
}

log=$work/webview.log
: >"$log"
export TPN_STUB_WEBVIEW_LOG
TPN_STUB_WEBVIEW_LOG=$(winepath -w "$log")
export TPN_STUB_WEBVIEW_CLICKS="https://vip.tirtapasarnusa.id/auth/google"
roaming="$WINEPREFIX/drive_c/users/$(whoami)/AppData/Roaming"
geometry="$roaming/$app_id/.window-state.json"

# --- first start: the login page loads, the sign-in start is refused and handed on
wine "$exe" >"$work/first.out" 2>&1 &
first=$!
wait_for 120 grep -q '^load tpn-asset://localhost/login.html' "$log" || fail "the first page never loaded"
grep -q '^serve 200 tpn-asset://localhost/login.html$' "$log" ||
  fail "the login page was not served under the client's scheme"
# the bridge (top frame), the frame announcer and the download-link hook, once each
[ "$(grep -c '^script ' "$log")" = 3 ] || fail "the controller did not get the window's three scripts"
wait_for 60 grep -q '^refuse https://vip.tirtapasarnusa.id/auth/google' "$log" ||
  fail "the sign-in start was not refused"

# --- the scheme rows the first start registered, read back: the command names the executable
# exactly, folder and all
wait_for 60 sh -c "wine reg query 'HKCU\\Software\\Classes\\tpn-app\\shell\\open\\command' 2>/dev/null | grep -q 'tpn-desktop-stub.exe'" ||
  fail "the open command of tpn-app is not registered"
wine reg export 'HKCU\Software\Classes\tpn-app\shell\open\command' "$(winepath -w "$work/command.reg")" /y >/dev/null 2>&1
# (a .reg file doubles backslashes and escapes quotes)
want_row="@=\"\\\"C:\\\\$folder_name\\\\tpn-desktop-stub.exe\\\" \\\"%1\\\"\""
iconv -f UTF-16 -t UTF-8 "$work/command.reg" | tr -d '\r' | grep -qxF "$want_row" ||
  fail "the command row is not $want_row: $(iconv -f UTF-16 -t UTF-8 "$work/command.reg")"

# --- at 144 DPI the window opens with a client area of 1360x860 logical pixels and keeps
# 960x600 when made smaller
[ "$(window_report 0 0)" = "2040x1290" ] ||
  fail "the window at 144 DPI is $(window_report 0 0) (physical), not 2040x1290"
[ "$(window_report 300 200)" = "1440x900" ] ||
  fail "the window at 144 DPI went down to $(window_report 0 0), not 1440x900"

# --- a direct second start with awkward arguments: handed over, status 0, no navigation
wine "$exe" "not a link" 'with "quotes"' >/dev/null 2>&1 || fail "a second start did not end with 0"

# --- the sign-in link through the registered scheme. wine's shell reads classes below HKLM
# only, so the test mirrors the rows there, in this prefix.
for key in 'tpn-app' 'tpn-app\DefaultIcon' 'tpn-app\shell\open\command'; do
  wine reg query "HKCU\\Software\\Classes\\$key" >"$work/row" 2>/dev/null || fail "no row $key"
done
wine reg export 'HKCU\Software\Classes\tpn-app' "$(winepath -w "$work/rows.reg")" /y >/dev/null 2>&1
# (reg writes UTF-16; regedit reads it back with its byte-order mark)
{
  printf '\xff\xfe'
  iconv -f UTF-16 -t UTF-8 "$work/rows.reg" | sed 's/HKEY_CURRENT_USER/HKEY_LOCAL_MACHINE/' |
    iconv -f UTF-8 -t UTF-16LE
} >"$work/rows-hklm.reg"
wine regedit /S "$(winepath -w "$work/rows-hklm.reg")" >/dev/null 2>&1
wine start /wait 'tpn-app://auth?code=c0de-42' >"$work/start.out" 2>&1 || true
wait_for 60 grep -q '^load https://vip.tirtapasarnusa.id/auth/app?code=c0de-42&v=' "$log" ||
  fail "the sign-in link did not reach the running instance"
[ "$(grep -c '^load https://vip.tirtapasarnusa.id/auth/app' "$log")" = 1 ] ||
  fail "the completion address loaded more than once"

# --- a normal close writes the geometry file
wine taskkill /im tpn-desktop-stub.exe >/dev/null 2>&1 || true
wait_for 60 sh -c "! kill -0 $first 2>/dev/null" || fail "the client did not end after its window closed"
wait "$first" || fail "the client ended with status $?"
[ -f "$geometry" ] || fail "no geometry file at $geometry"
grep -q '"main"' "$geometry" || fail "no record for main in $(cat "$geometry")"

# --- the next start restores a saved record (and writes it back unchanged at exit)
cat >"$geometry" <<'JSON'
{"main":{"x":77,"y":66,"width":1100,"height":700,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}}
JSON
: >"$log"
TPN_STUB_WEBVIEW_CLICKS="" wine "$exe" >/dev/null 2>&1 &
again=$!
wait_for 120 grep -q '^load tpn-asset://localhost/login.html' "$log" || fail "the second run did not start"
wine taskkill /im tpn-desktop-stub.exe >/dev/null 2>&1 || true
wait_for 60 sh -c "! kill -0 $again 2>/dev/null" || fail "the second run did not end after its window closed"
wait "$again" || fail "the second run ended with status $?"
for want in '"x": *77,' '"y": *66\b' '"width": *1100,' '"height": *700,' '"visible": *true'; do
  grep -Eq "$want" "$geometry" || fail "restored geometry lacks $want: $(cat "$geometry")"
done
echo "stub shell end to end: passed"
