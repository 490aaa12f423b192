#!/bin/sh
# Writes the build_info.h of a test build of the client:
#   build_info.sh <out> <version> <installer kind> <minisign public-key file>
set -eu
out=$1 version=$2 kind=$3 pub=$4
major=${version%%.*}
rest=${version#*.}
minor=${rest%%.*}
patch=${rest#*.}
key=$(base64 -w0 <"$pub")
mkdir -p "$(dirname "$out")"
cat >"$out.tmp" <<HEADER
// Generated for a test build of the client; do not edit.
#pragma once

#define TPN_VERSION "$version"
#define TPN_VERSION_MAJOR $major
#define TPN_VERSION_MINOR $minor
#define TPN_VERSION_PATCH $patch
#define TPN_UPDATE_PUBKEY "$key"
#define TPN_INSTALLER_KIND "$kind"
HEADER
mv "$out.tmp" "$out"
