#!/usr/bin/env bash
# Checks the two release tools from the outside, with a key pair and signatures made by
# minisign at test time.  tools_test.sh <tpn-release-verify> <tpn-release-check> [emulator]
# With an emulator (wine, for the Windows build) the tools run through it; their line ends
# (CRLF there) are read either way.
set -uo pipefail
verify=$(realpath "$1")
check=$(realpath "$2")
emulator=${3:-}
work=$(mktemp -d /tmp/tpn-tools-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
passed=0
failed=0
# expect <exit status> <expected output line> <command...>
expect() {
  local want_rc=$1 want_out=$2
  shift 2
  local out rc
  if [ -n "$emulator" ]; then
    out=$("$emulator" "$@" 2>&1)
  else
    out=$("$@" 2>&1)
  fi
  rc=$?
  out=${out//$'\r'/}
  if [ "$rc" = "$want_rc" ] && grep -qxF -- "$want_out" <<<"$out"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $* -> status $rc, output: $out (wanted $want_rc, '$want_out')"
  fi
}

minisign -G -W -p k.pub -s k.key >/dev/null
minisign -G -W -p other.pub -s other.key >/dev/null
head -c 70000 /dev/urandom > release.exe
minisign -S -s k.key -m release.exe -t $'timestamp:1\tversion:1.4.0' >/dev/null
minisign -S -s other.key -m release.exe -x other.minisig >/dev/null
base64 -w0 release.exe.minisig > manifest-signature.txt
pub_b64=$(base64 -w0 k.pub)

expect 0 ok "$verify" release.exe release.exe.minisig k.pub
expect 0 ok "$verify" release.exe "$(cat manifest-signature.txt)" "$pub_b64" --version v1.4.0
expect 0 ok "$verify" release.exe manifest-signature.txt k.pub --version 1.4.0
expect 1 "the file was signed for version 1.4.0, but the manifest announces 1.4.1" \
  "$verify" release.exe release.exe.minisig k.pub --version 1.4.1
cp release.exe tampered.exe && printf 'x' >> tampered.exe
expect 1 "the signature does not match the file" "$verify" tampered.exe release.exe.minisig k.pub
expect 1 "the signature is not valid base64" "$verify" release.exe 'no signature' k.pub
# The comments show the key ids without leading zeros.
other_id=$(printf '%016X' "0x$(head -1 other.pub | awk '{print $NF}')")
key_id=$(printf '%016X' "0x$(head -1 k.pub | awk '{print $NF}')")
expect 1 "the file was signed with key $other_id, not with the trusted key $key_id" \
  "$verify" release.exe other.minisig k.pub
expect 2 "cannot read missing.exe" "$verify" missing.exe release.exe.minisig k.pub
mkdir folder.exe
expect 2 "cannot read folder.exe" "$verify" folder.exe release.exe.minisig k.pub
# The same length with one byte changed, past the first pieces that the tool reads.
cp release.exe changed.exe && printf '\x00' | dd of=changed.exe bs=1 seek=69999 conv=notrunc 2>/dev/null
cmp -s release.exe changed.exe && printf '\x01' | dd of=changed.exe bs=1 seek=69999 conv=notrunc 2>/dev/null
expect 1 "the signature does not match the file" "$verify" changed.exe release.exe.minisig k.pub
# A legacy signature of the file itself.
minisign -S -l -s k.key -m release.exe -x legacy.minisig -t 'version:1.4.0' >/dev/null
expect 0 ok "$verify" release.exe legacy.minisig k.pub --version 1.4.0
expect 1 "the signature does not match the file" "$verify" changed.exe legacy.minisig k.pub

cat > m.json <<'JSON'
{"version": "v1.4.0", "notes": "x",
 "platforms": {"windows-x86_64": {"url": "https://dl/plain.exe", "signature": "s"},
               "windows-x86_64-msi": {"url": "https://dl/x.msi", "signature": "s"}}}
JSON
expect 0 "platform key: windows-x86_64" "$check" m.json --current-version 1.3.0
expect 0 "url: https://dl/x.msi" "$check" m.json --current-version 1.3.0 --kind msi
expect 0 "version: v1.4.0" "$check" m.json --current-version 1.3.0
expect 0 "no newer release" "$check" m.json --current-version 1.4.0
expect 1 'the manifest'"'"'s "platforms" has none of the platform keys "linux-x86_64-deb", "linux-x86_64"' \
  "$check" m.json --current-version 1.3.0 --target linux --kind deb
echo '{"version": 1}' > bad.json
expect 1 'the manifest'"'"'s "version" is a number, not a string' "$check" bad.json

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
