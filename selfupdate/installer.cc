/*
 * Turns the bytes of a downloaded release into an installer on disk and builds the command that
 * starts it. save_installer recognises the kind from the leading bytes, unpacks a zip archive to
 * the single installer inside, and writes the result into a new folder. installer_command then
 * takes that kind and the file's path and composes the program and its arguments, without starting
 * anything. File contents decide the kind; names inside an archive only select the entry, whose
 * contents must then agree.
 */
#include "selfupdate/installer.h"

#include "app/command_line.h"
#include "app/files.h"

#include <zip.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

namespace tpn::selfupdate {
namespace {

constexpr std::uint8_t kMsiMagic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Only `s` is folded to lower case, so `suffix` must be given in lower case: "SETUP.EXE" matches
// ".exe", but nothing matches ".EXE".
bool ends_with_ci(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = s[s.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// The phrases are worded to complete the message "the installer in the zip archive is not ...".
std::string kind_name(ReleaseKind kind) {
  switch (kind) {
    case ReleaseKind::kNsis:
      return "a setup program";
    case ReleaseKind::kMsi:
      return "a Windows Installer package";
    case ReleaseKind::kZip:
      return "a zip archive";
    case ReleaseKind::kUnknown:
      break;
  }
  return "of no known installer kind";
}

// `path` is in a folder this process has just created for itself, so no one else can have put
// a file there.
Status write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return Error{"could not create " + path_to_utf8(path) + ": " + std::strerror(errno)};
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so the stream is tested only afterwards; a full disk
  // may not show before this point.
  f.close();
  if (!f) return Error{"could not write " + path_to_utf8(path) + ": " + std::strerror(errno)};
  return Ok{};
}

}  // namespace

// Each test checks the length before it reads, so empty or very short input ends as kUnknown.
ReleaseKind detect_kind(std::span<const std::uint8_t> b) {
  if (b.size() >= 2 && b[0] == 'M' && b[1] == 'Z') return ReleaseKind::kNsis;
  if (b.size() >= sizeof kMsiMagic && std::memcmp(b.data(), kMsiMagic, sizeof kMsiMagic) == 0)
    return ReleaseKind::kMsi;
  // "PK" and one of the record marks that can open an archive: a local file header, the end
  // record of an empty archive, or the mark of a spanned archive.
  if (b.size() >= 4 && b[0] == 'P' && b[1] == 'K' &&
      ((b[2] == 3 && b[3] == 4) || (b[2] == 5 && b[3] == 6) || (b[2] == 7 && b[3] == 8)))
    return ReleaseKind::kZip;
  return ReleaseKind::kUnknown;
}

// Each kind but kMsi gets ".exe". save_installer passes the kind found after unpacking, so a zip
// archive never gets a name here. For example, "App", "1.2.3" and kMsi give
// "App-1.2.3-installer.msi".
std::string installer_file_name(std::string_view app_name, std::string_view version,
                                ReleaseKind kind) {
  std::string name = std::string(app_name) + "-" + std::string(version) + "-installer";
  return name + (kind == ReleaseKind::kMsi ? ".msi" : ".exe");
}

std::string updater_folder_prefix(std::string_view app_name, std::string_view version) {
  return std::string(app_name) + "-" + std::string(version) + "-updater-";
}

Result<Unpacked> unpack_installer(std::span<const std::uint8_t> bytes, std::size_t max_bytes) {
  zip_error_t err;
  zip_error_init(&err);
  // The 0 leaves ownership of the buffer with the caller: libzip reads straight from `bytes`,
  // which must stay alive until the archive is closed.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (!src) {
    zip_error_fini(&err);
    return Error{"the zip archive could not be read"};
  }
  zip_t* archive = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (!archive) {
    std::string why = zip_error_strerror(&err);
    // A failed open leaves the source with the caller, so it is freed here. After a successful
    // open the archive owns it, and freeing it again would be a double free.
    zip_source_free(src);
    zip_error_fini(&err);
    return Error{"the release file is not a readable zip archive: " + why};
  }
  zip_error_fini(&err);
  // Discarding closes the archive without writing anything back. `file` below is declared later
  // and so is closed before the archive it reads from.
  std::unique_ptr<zip_t, decltype(&zip_discard)> guard(archive, zip_discard);

  zip_int64_t count = zip_get_num_entries(archive, 0);
  std::optional<zip_uint64_t> chosen;
  ReleaseKind expected = ReleaseKind::kUnknown;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    if (!name) continue;
    std::string_view n(name);
    if (n.ends_with('/')) continue;
    ReleaseKind kind = ends_with_ci(n, ".exe")   ? ReleaseKind::kNsis
                       : ends_with_ci(n, ".msi") ? ReleaseKind::kMsi
                                                 : ReleaseKind::kUnknown;
    if (kind == ReleaseKind::kUnknown) continue;
    // The loop keeps going after the first hit to find a second one, since there is no rule for
    // choosing between them. "setup.exe" beside "readme.txt" is accepted; "a.exe" beside "b.msi"
    // is refused.
    if (chosen) return Error{"the zip archive holds more than one installer"};
    chosen = static_cast<zip_uint64_t>(i);
    expected = kind;
  }
  if (!chosen) return Error{"the zip archive holds no installer (.exe or .msi)"};

  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(archive, *chosen, 0),
                                                          zip_fclose);
  if (!file)
    return Error{std::string("the installer in the zip archive could not be opened: ") +
                 zip_strerror(archive)};
  Unpacked out;
  std::uint8_t buf[65536];
  while (true) {
    zip_int64_t n = zip_fread(file.get(), buf, sizeof buf);
    if (n < 0)
      return Error{std::string("the installer in the zip archive could not be unpacked: ") +
                   zip_file_strerror(file.get())};
    if (n == 0) break;
    // Counts the bytes actually unpacked, not the size the archive states, so a small archive that
    // expands enormously is stopped before the output passes `max_bytes`. Exactly `max_bytes` is
    // still accepted.
    if (out.bytes.size() + static_cast<std::size_t>(n) > max_bytes)
      return Error{"the installer in the zip archive is larger than the limit of " +
                   std::to_string(max_bytes) + " bytes"};
    out.bytes.insert(out.bytes.end(), buf, buf + n);
  }
  // The contents must confirm what the name promised. A ".exe" entry that is really a zip archive
  // is refused, so the returned kind is kNsis or kMsi and archives are not unpacked recursively.
  out.kind = detect_kind(out.bytes);
  if (out.kind != expected)
    return Error{"the installer in the zip archive is not " + kind_name(expected)};
  return out;
}

Result<SavedInstaller> save_installer(std::span<const std::uint8_t> bytes,
                                      std::string_view app_name, std::string_view version,
                                      const std::filesystem::path& temp_dir,
                                      std::size_t max_unpacked_bytes) {
  ReleaseKind kind = detect_kind(bytes);
  if (kind == ReleaseKind::kUnknown)
    return Error{
        "the release file is of no known installer kind (neither a setup program, a "
        "Windows Installer package nor a zip archive)"};
  // Declared outside the `if` because `bytes` is pointed at it below and must remain valid until
  // the file is written.
  std::vector<std::uint8_t> unpacked;
  if (kind == ReleaseKind::kZip) {
    auto u = unpack_installer(bytes, max_unpacked_bytes);
    if (!u) return u.error();
    kind = u->kind;
    unpacked = std::move(u->bytes);
    bytes = unpacked;
  }

  std::filesystem::path folder;
  if (auto err = make_unique_folder(temp_dir, updater_folder_prefix(app_name, version), folder))
    return Error{"could not create a folder: " + *err};
  SavedInstaller saved{kind, folder,
                       folder / path_from_utf8(installer_file_name(app_name, version, kind))};
  // A failed write removes the whole folder, using the non-throwing overload so that the write
  // error is the one reported. On success the folder stays, and its removal is left to the caller.
  if (auto st = write_file(saved.file, bytes); !st) {
    std::error_code ec;
    std::filesystem::remove_all(saved.folder, ec);
    return st.error();
  }
  return saved;
}

// The entries of `arguments` are already quoted where needed, and `parameters` is the same list
// joined with spaces; quoting either again would change what the installer receives.
InstallerCommand installer_command(ReleaseKind kind, InstallerMode mode, std::string_view installer,
                                   const std::vector<std::string>& client_args,
                                   const std::optional<std::string>& system_root) {
  InstallerCommand cmd;
  if (kind == ReleaseKind::kMsi) {
    // With a system root the full path is used, so the program found does not depend on a search;
    // without one, only the bare name is left.
    cmd.program = system_root ? *system_root + "\\System32\\msiexec.exe" : "msiexec.exe";
    const char* mode_arg = mode == InstallerMode::kPassive   ? "/passive"
                           : mode == InstallerMode::kBasicUi ? "/qb+"
                                                             : "/quiet";
    std::string relaunch;
    for (const auto& a : client_args) {
      if (!relaunch.empty()) relaunch += ' ';
      relaunch += quote_windows_argument(a);
    }
    std::string property;
    // The whole relaunch line sits inside one quoted property value, where Windows Installer reads
    // a doubled quote as a literal one. A line of "a b" c becomes ""a b"" c, giving
    // LAUNCHAPPARGS="""a b"" c".
    for (char c : relaunch) property += c == '"' ? std::string("\"\"") : std::string(1, c);
    cmd.arguments = {"/i",
                     quote_windows_argument(installer),
                     mode_arg,
                     "/promptrestart",
                     "AUTOLAUNCHAPP=True",
                     "LAUNCHAPPARGS=\"" + property + "\""};
  } else {
    cmd.program = std::string(installer);
    // kBasicUi adds no switch here, so the setup program runs with its ordinary interface.
    if (mode == InstallerMode::kPassive) cmd.arguments.push_back("/P");
    if (mode == InstallerMode::kQuiet) cmd.arguments.push_back("/S");
    // The client's own arguments follow directly after /ARGS, so new switches for the installer
    // belong before it. Passive mode without client arguments yields "/P /UPDATE /R /ARGS".
    for (const char* a : {"/UPDATE", "/R", "/ARGS"}) cmd.arguments.push_back(a);
    for (const auto& a : client_args) cmd.arguments.push_back(quote_windows_argument(a));
  }
  for (const auto& a : cmd.arguments) {
    if (!cmd.parameters.empty()) cmd.parameters += ' ';
    cmd.parameters += a;
  }
  return cmd;
}

}  // namespace tpn::selfupdate
