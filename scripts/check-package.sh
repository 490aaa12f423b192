#!/usr/bin/env bash
# Builds the client the way its Debian package is built, installs it into a temporary DESTDIR
# and checks what an install and the package put on a system: the launcher entry
# (desktop-file-validate), the AppStream metadata (appstreamcli), the icons, and the package
# itself (lintian, then dpkg -i and dpkg -r in a root of its own, no chroot needed; the install
# leaves no per-user file behind).
# Usage: scripts/check-package.sh [BUILD_DIR]   (default: build-deb)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-deb}"
app_id=id.tirtapasarnusa.desktop
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))

# Debian's hardening flags, as a package build gets them from dpkg-buildflags.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DTPN_INSTALLER_KIND=deb \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" -j "$jobs" --target tpn-desktop tpn_desktop_files

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

echo "== install into DESTDIR =="
DESTDIR="$tmp/dest" cmake --install "$build" >/dev/null
(cd "$tmp/dest" && find . -type f | sort)
share="$tmp/dest/usr/share"
[ -x "$tmp/dest/usr/bin/tpn-desktop" ] || fail "no executable in /usr/bin"
entry="$share/applications/$app_id.desktop"
# Debian 12's validator (desktop-file-utils 0.26) predates the standard SingleMainWindow key and
# calls it unknown: that one finding is left out, any other fails the check.
known="$entry: error: file contains key \"SingleMainWindow\" in group \"Desktop Entry\", but keys extending the format should start with \"X-\""
findings="$(desktop-file-validate "$entry" 2>&1 | grep -vxF "$known" || true)"
[ -z "$findings" ] || fail "desktop-file-validate: $findings"
grep -qx 'Exec="/usr/bin/tpn-desktop" %u' "$entry" || fail "the launcher does not start /usr/bin/tpn-desktop"
for line in SingleMainWindow=true X-GNOME-UsesNotifications=true; do
  grep -qx "$line" "$entry" || fail "the launcher lacks $line"
done
# The mark of an entry a client wrote for its user, which a packaged client removes.
! grep -q '^X-TPN-Written-By' "$entry" || fail "the package's launcher carries the per-user mark"
appstreamcli validate --no-net --explain "$share/metainfo/$app_id.metainfo.xml"
for size in 16 22 24 32 48 64 128 256 512; do
  png="$share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  [ "$(identify -format '%wx%h' "$png")" = "${size}x${size}" ] || fail "$png is not ${size}x${size}"
done
[ -f "$share/icons/hicolor/scalable/apps/$app_id.svg" ] || fail "no scalable icon"

echo "== Debian package =="
(cd "$build" && cpack -G DEB -B "$tmp/pkg" >/dev/null)
deb="$(ls "$tmp"/pkg/*.deb)"
dpkg-deb --field "$deb" Package Version Architecture Depends
# Warnings count as failures; the ones that stay are overridden in the package, with reasons.
lintian --fail-on error,warning --tag-display-limit 0 "$deb"

echo "== dpkg -i and dpkg -r in a root of its own =="
root="$tmp/root"
home="$tmp/home"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers" "$home"
touch "$root/var/lib/dpkg/status"
# The root holds no other package, so the dependencies cannot be met there. The install runs
# with a home of its own, to show that installing writes nothing for any user.
HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
  dpkg --root="$root" --force-depends --force-script-chrootless -i "$deb" >/dev/null 2>"$tmp/dpkg.err" \
  || { cat "$tmp/dpkg.err" >&2; fail "dpkg -i failed"; }
per_user="$(find "$home" -mindepth 1; find "$root" \( -name mimeapps.list -o -path '*/.local/*' \
  -o -path '*/.config/*' \) -print)"
[ -z "$per_user" ] || fail "installing the package wrote per-user files: $per_user"
dpkg --root="$root" -L tpn-desktop
[ -x "$root/usr/bin/tpn-desktop" ] || fail "dpkg -i did not install the executable"
[ -f "$root/usr/share/applications/$app_id.desktop" ] || fail "dpkg -i did not install the entry"
dpkg --root="$root" -r tpn-desktop >/dev/null
left="$(cd "$root" && find . -path ./var -prune -o -type f -print)"
[ -z "$left" ] || fail "dpkg -r left files behind: $left"
echo "check-package: ok ($(basename "$deb"))"
