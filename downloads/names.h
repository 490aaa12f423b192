// File names for downloads: the name a download is saved under, the next free variant of it,
// and the name a finished download is announced with.
//
//   safe_name("../../etc/passwd", url)   -> "_.._etc_passwd"
//   safe_name("", "https://h/r/report.pdf?x=1") -> "report.pdf"
//   safe_name("", "blob:https://h/0b9e…")        -> "download"
//   numbered_name("chart.png", 2)       -> "chart (2).png"
//   numbered_name("chart (1).png", 1)   -> "chart (2).png"   (an existing counter counts on)
//   numbered_name("a.tar.gz", 1)        -> "a (1).tar.gz"    (".tar.*" is one extension)
//   numbered_name(".profile", 1)        -> ".profile (1)"    (a leading dot is no extension)
//   numbered_name("README", 1)          -> "README (1)"
//
// Pure functions over bytes: names are UTF-8 as the web view gives them; bytes that are not
// valid UTF-8 are kept as they are (the file system takes them), and such a name is announced
// as "file".
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tpn::downloads {

// The longest file name that common file systems accept, in bytes.
inline constexpr std::size_t kMaxNameBytes = 255;

// The name used when neither the suggestion nor the URL gives one.
inline constexpr std::string_view kDefaultName = "download";

// A name that is safe to create inside the download folder: path separators ("/", "\") become
// "_"; control characters (C0, DEL, C1) and the invisible bidirectional formatting characters
// that can disguise an extension are dropped; leading dots and blanks (a hidden file, "..")
// and trailing blanks are removed; at most kMaxNameBytes bytes, cut before the extension on a
// character boundary. When nothing is left, the last segment of an http(s) URL's path
// (percent-decoded and made safe the same way) is used, and failing that kDefaultName.
std::string safe_name(std::string_view suggested, std::string_view url);

// The n-th candidate for saving under `name` (a safe name): n == 0 is the name itself, n >= 1
// puts " (n)" before the extension. A counter " (k)" already ending the stem counts on to " (k+n)",
// so the candidates for "chart (1).png" are "chart (1).png", "chart (2).png", ... The extension is
// the part from the last dot, unless that dot starts the name or ends it; after a ".tar" the two
// parts count as one ("a.tar.gz"). The result stays within kMaxNameBytes: the stem is cut on a
// character boundary to make room.
std::string numbered_name(std::string_view name, unsigned n);

// The plain name a download takes when the folder refuses its own (a file system that finds
// it too long or refuses one of its characters): kDefaultName, with the extension of `name`
// when that is plain too (ASCII letters and digits after each dot, at most 16 bytes).
//   fallback_name("laporan: Q1?.pdf") -> "download.pdf"
//   fallback_name("a.tar.gz")         -> "download.tar.gz"
//   fallback_name("chart.p?g")        -> "download"
std::string fallback_name(std::string_view name);

// A download runs under a partial name in the download folder and takes its free final name
// only when it has arrived whole:
//   partial_name("chart.png", 4242, 7) -> ".chart.png.4242-7.tpn-partial"
// Hidden (a leading dot), with a suffix that says what it is, and carrying the process that
// writes it, so that a later start can tell a killed client's leftovers from a running one's.
// The name is cut (on a character boundary) to leave room for the suffix and for the engine's
// own ".wkdownload" beside it while it writes.
inline constexpr std::string_view kPartialSuffix = ".tpn-partial";
inline constexpr std::string_view kEngineSuffix = ".wkdownload";
std::string partial_name(std::string_view name, unsigned long pid, unsigned long serial);

// The process written into a partial name by partial_name, also with the engine's
// ".wkdownload" after it; nothing for any other name.
std::optional<unsigned long long> partial_owner(std::string_view file_name);

// `name` made safe for Windows: a stem that is a device name (CON, PRN, AUX, NUL, COM0-9,
// LPT0-9, COM/LPT with a superscript digit, CONIN$, CONOUT$; any case, with or without an
// extension, blanks before the extension included) gets "_" after the device word
// ("CON.pdf" -> "CON_.pdf"), and trailing dots and blanks, which Windows drops from a name, are
// removed ("saham.exe. . ." -> "saham.exe"). Nothing left gives "".
std::string windows_safe_name(std::string_view name);

// The longest full path this system's programs handle: 259 UTF-16 units on Windows (MAX_PATH
// less its terminator), 4095 bytes elsewhere.
#ifdef _WIN32
inline constexpr std::size_t kMaxPathUnits = 259;
#else
inline constexpr std::size_t kMaxPathUnits = 4095;
#endif

// The length of `name` in the units kMaxPathUnits counts (UTF-16 units on Windows, bytes
// elsewhere).
std::size_t path_units(std::string_view name);

// `name` with its stem cut (on a character boundary, the extension kept) so that a folder path
// of `folder_units` units, a separator, the name and `reserve` more units (room for a counter)
// stay within kMaxPathUnits. When even the extension leaves no room, the extension is cut too;
// "" when nothing fits at all.
std::string fit_name_to_path(std::string_view name, std::size_t folder_units,
                             std::size_t reserve = 0);

// The name to number and create in a folder whose path is `folder_units` long: made safe for
// Windows there (also when it did not come through safe_name) and cut so that every numbered
// candidate (numbered_name) keeps the full path within kMaxPathUnits. "" when the folder
// leaves no room.
std::string name_for_folder(std::string_view name, std::size_t folder_units);

// The name a finished download is announced with: the path's last component when there is one
// and it is valid UTF-8, otherwise "file".
std::string announced_name(const std::filesystem::path& path);

}  // namespace tpn::downloads
