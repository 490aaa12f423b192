// The update manifest: its validation and the choice of this client's entry.
//
// A manifest is a JSON object with a string "version" (a semantic version, leading "v" letters
// ignored, at most kVersionMaxBytes long), an optional string "notes", an optional RFC 3339 string
// "pub_date", and either an object "platforms" mapping platform keys to objects with the strings
// "url" and "signature", or the two top-level strings "url" and "signature". Other keys are
// ignored; a JSON null for "notes" or "pub_date" counts as absent.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/result.h"

namespace tpn::selfupdate {

// The longest "version" taken: it is shown in the update dialog and the page's banner, and ours
// are a dozen bytes ("1.4.0", "2.0.0-rc.1").
inline constexpr std::size_t kVersionMaxBytes = 64;

struct ReleaseEntry {
  std::string url;
  std::string signature;
};

struct Manifest {
  std::string version;  // as written, e.g. "v1.4.0"
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::map<std::string, ReleaseEntry> platforms;  // empty when the manifest has none
  std::optional<ReleaseEntry> top_level;          // "url" and "signature" without "platforms"
};

// Parses and validates; the error names what is wrong.
Result<Manifest> parse_manifest(std::string_view json);

// True for an RFC 3339 date-time ("2024-05-01T10:00:00Z", "2024-05-01T10:00:00.5+07:00").
bool is_rfc3339(std::string_view text);

// Platform keys to look up, in order: "<target>-<arch>-<kind>" then "<target>-<arch>"; only the
// latter when the kind is empty or "unknown".
std::vector<std::string> platform_keys(std::string_view target, std::string_view arch,
                                       std::string_view installer_kind);

struct ChosenEntry {
  std::string platform_key;  // empty for the top-level entry
  ReleaseEntry entry;
};

// The entry for the first key present in "platforms", or the top-level entry when the manifest
// has no "platforms". The error names the keys tried.
Result<ChosenEntry> choose_entry(const Manifest& manifest, const std::vector<std::string>& keys);

}  // namespace tpn::selfupdate
