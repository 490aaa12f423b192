#!/usr/bin/env bash
# Runs the self-updater's HTTPS tests against a local test peer: makes a test CA and a
# certificate for "localhost" with openssl, starts peer_server.py on a loopback port, and runs
# the test program in a private mount namespace whose system CA bundle also trusts the test CA.
# Needs root (for the namespace), openssl, python3 and minisign.
#   run_peer_tests.sh <test program> [gtest arguments...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prog=$(realpath "$1")
shift
work=$(mktemp -d /tmp/tpn-peer-XXXXXX)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

cd "$work"
mkdir serve
q() { "$@" >/dev/null 2>&1; }
# Test CA and a server certificate signed by it.
q openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj "/CN=TPN test CA" -keyout ca.key -out ca.crt \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
q openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=localhost" \
  -keyout server.key -out server.csr
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > ext.cnf
q openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
  -extfile ext.cnf -out server.crt
# A certificate for the same name from a CA nobody trusts.
q openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj "/CN=localhost" -addext subjectAltName=DNS:localhost -keyout untrusted.key -out untrusted.crt
cat /etc/ssl/certs/ca-certificates.crt ca.crt > bundle.crt

python3 "$here/peer_server.py" --cert server.crt --key server.key --untrusted-cert untrusted.crt \
  --untrusted-key untrusted.key --dir "$work/serve" --port-file "$work/ports" --lifetime 600 &
server_pid=$!
# Python with its TLS module can take seconds to start on a busy machine.
for _ in $(seq 600); do
  [ -f ports ] && break
  kill -0 "$server_pid" 2>/dev/null || break  # it failed: no need to wait on
  sleep 0.1
done
[ -f ports ] || { echo "test peer did not start" >&2; exit 1; }
read -r port untrusted_port < ports

export TPN_TEST_BASE="https://localhost:$port"
export TPN_TEST_UNTRUSTED_BASE="https://localhost:$untrusted_port"
export TPN_TEST_SERVE_DIR="$work/serve"
export TPN_TEST_BUNDLE="$work/bundle.crt"
unshare -m --propagation private sh -c \
  'mount --bind "$TPN_TEST_BUNDLE" /etc/ssl/certs/ca-certificates.crt && exec "$@"' sh "$prog" "$@"
