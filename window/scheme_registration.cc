#include "window/scheme_registration.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "app/user_dirs.h"
#include "url/url.h"

namespace tpn::scheme {
namespace {

constexpr std::string_view kDefaultApplications = "Default Applications";
constexpr std::string_view kMimeAppsFile = "mimeapps.list";
constexpr std::string_view kDesktopCategories = "Office;Finance;";
constexpr std::string_view kDesktopKeywords =
    "saham;komunitas;investasi;bursa;trading;stock;Tirta Pasar Nusa;";

std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// The group name of a "[Group]" line, or nothing for any other line.
std::optional<std::string_view> group_name(std::string_view line) {
  line = trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  const size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return line.substr(1, close - 1);
}

// The key of a "key=value" line, or nothing for comments, blanks and groups.
std::optional<std::string_view> key_of(std::string_view line) {
  line = trim(line);
  if (line.empty() || line.front() == '#' || line.front() == '[') return std::nullopt;
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return trim(line.substr(0, eq));
}

std::optional<std::string> read_file_if_present(const std::filesystem::path& path,
                                                std::string& out) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    if (ec) return "cannot look at " + path.string() + ": " + ec.message();
    out.clear();
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot open " + path.string();
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return "cannot read " + path.string();
  out = std::move(buffer).str();
  return std::nullopt;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The value of `key` in the group `group` of a key file's text (its first line there), the
// blanks around it trimmed; nothing when the group has no such key.
std::optional<std::string_view> group_value(std::string_view text, std::string_view group,
                                            std::string_view key) {
  bool in_group = false;
  for (std::string_view line : split_lines(text)) {
    if (auto name = group_name(line)) {
      in_group = *name == group;
      continue;
    }
    auto k = in_group ? key_of(line) : std::nullopt;
    if (!k || *k != key) continue;
    line = trim(line);
    return trim(line.substr(line.find('=') + 1));
  }
  return std::nullopt;
}

// The same in a desktop entry's [Desktop Entry] group.
std::optional<std::string_view> entry_value(std::string_view entry, std::string_view key) {
  return group_value(entry, "Desktop Entry", key);
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

// Writes `contents` unless the file already holds exactly that, so that a start that changes
// nothing leaves the user's files (and their times) alone.
std::optional<std::string> write_if_changed(const std::filesystem::path& path,
                                            std::string_view contents) {
  std::error_code ec;
  std::string current;
  if (std::filesystem::exists(path, ec) && !read_file_if_present(path, current) &&
      current == contents) {
    return std::nullopt;
  }
  return write_file_atomically(path, contents);
}

// Whether a ';'-separated list (an entry's MimeType, a cache's entry names) holds `item`.
bool lists(std::string_view items, std::string_view item) {
  for (;;) {
    const size_t semicolon = items.find(';');
    if (trim(items.substr(0, semicolon)) == item) return true;
    if (semicolon == std::string_view::npos) return false;
    items.remove_prefix(semicolon + 1);
  }
}

// Whether `program` names an executable file: an absolute path as it is, a bare name in one of
// the ':'-separated folders of `search_path` ($PATH). A relative path counts as none.
bool program_exists(std::string_view program, std::string_view search_path) {
  const auto executable = [](const std::filesystem::path& p) {
    std::error_code ec;
    const auto st = std::filesystem::status(p, ec);
    using std::filesystem::perms;
    return !ec && std::filesystem::is_regular_file(st) &&
           (st.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) !=
               perms::none;
  };
  if (!program.empty() && program.front() == '/') return executable(path_from_utf8(program));
  if (program.find('/') != std::string_view::npos) return false;
  for (;;) {
    const size_t colon = search_path.find(':');
    const std::string_view dir = search_path.substr(0, colon);
    if (!dir.empty() && dir.front() == '/' &&
        executable(path_from_utf8(dir) / path_from_utf8(program))) {
      return true;
    }
    if (colon == std::string_view::npos) return false;
    search_path.remove_prefix(colon + 1);
  }
}

}  // namespace

std::string handler_mime_type(std::string_view scheme) {
  return "x-scheme-handler/" + std::string(scheme);
}

std::string desktop_entry_name(std::string_view app_id) {
  return std::string(app_id) + ".desktop";
}

std::optional<std::string> quote_exec_argument(std::string_view arg) {
  if (!url::is_utf8(arg)) return std::nullopt;
  // First the Exec key's own quoting...
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (c == '%') {
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  // ...then the escaping of every string value, which readers undo first.
  std::string escaped;
  escaped.reserve(quoted.size());
  for (char c : quoted) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
        escaped += c;
    }
  }
  return escaped;
}

// Workaround: a client installed in a folder whose path holds "%".
//
// Seen on GLib 2.74.6 (Debian 12, the system GIO that WebKitGTK 2.50.6 runs on), which the
// desktop uses to start the entry's program for a link. GIO looks for the program named first in
// the Exec line before it turns the field code "%%" back into "%": a path written
// "/opt/a%%b/tpn-desktop", as the desktop entry format asks, is looked for literally, is not
// found, and the link never reaches the client. Naming env first (which GIO finds on PATH) hands
// the expanded path to env, which runs it.
//
// Remove when the GIO the client runs on expands "%%" before it looks for the program: the
// end-to-end case that starts a client in a folder with "%" then passes without the prefix.
namespace percent_path_workaround {

// What the Exec line starts with, before the quoted executable.
std::string_view exec_prefix(const std::filesystem::path& exe) {
  return exe.native().find('%') != std::string::npos ? "env " : "";
}

}  // namespace percent_path_workaround

std::optional<std::string> desktop_entry_text(const std::filesystem::path& exe,
                                              std::string_view scheme) {
  const std::string exe_text = path_to_utf8(exe);
  auto exec = quote_exec_argument(exe_text);
  if (!exec) return std::nullopt;
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + std::string(kProductName) + "\n";
  text += "Comment=" + std::string(kDescription) + "\n";
  text += "Exec=";
  text += percent_path_workaround::exec_prefix(exe);
  text += *exec + " %u\n";
  text += "Icon=" + std::string(kAppId) + "\n";
  text += "Terminal=false\n";
  text += "StartupNotify=true\n";
  // The window's WM_CLASS (the shell names the program after the application identifier), so
  // docks group the window under this launcher.
  text += "StartupWMClass=" + std::string(kAppId) + "\n";
  // One window: docks offer no "new window" for it, and notification settings list it.
  text += "SingleMainWindow=true\n";
  text += "X-GNOME-UsesNotifications=true\n";
  text += "Categories=" + std::string(kDesktopCategories) + "\n";
  text += "Keywords=" + std::string(kDesktopKeywords) + "\n";
  text += "MimeType=" + handler_mime_type(scheme) + ";\n";
  return text;
}

std::optional<std::string> user_entry_text(const std::filesystem::path& exe,
                                           std::string_view scheme) {
  auto text = desktop_entry_text(exe, scheme);
  if (!text) return std::nullopt;
  *text += std::string(kWrittenByKey) + "=" + std::string(kWrittenByValue) + "\n";
  return text;
}

bool written_by_client(std::string_view entry) {
  auto value = entry_value(entry, kWrittenByKey);
  return value && *value == kWrittenByValue;
}

std::optional<std::string> entry_program(std::string_view entry) {
  auto exec = entry_value(entry, "Exec");
  if (!exec) return std::nullopt;
  // The string value's escapes first...
  std::string text;
  for (size_t i = 0; i < exec->size(); ++i) {
    const char c = (*exec)[i];
    if (c != '\\' || i + 1 == exec->size()) {
      text += c;
      continue;
    }
    switch (const char e = (*exec)[++i]) {
      case 's':
        text += ' ';
        break;
      case 'n':
        text += '\n';
        break;
      case 't':
        text += '\t';
        break;
      case 'r':
        text += '\r';
        break;
      case '\\':
        text += '\\';
        break;
      default:
        text += '\\';
        text += e;
    }
  }
  // ...then the Exec key's own quoting, one argument at a time.
  std::vector<std::string> args;
  std::optional<std::string> arg;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < text.size() &&
                 std::string_view("\"`$\\").find(text[i + 1]) != std::string_view::npos) {
        *arg += text[++i];
      } else {
        *arg += c;
      }
    } else if (c == ' ') {
      if (arg) args.push_back(std::move(*arg));
      arg.reset();
    } else if (c == '"') {
      quoted = true;
      if (!arg) arg.emplace();
    } else {
      if (!arg) arg.emplace();
      *arg += c;
    }
  }
  if (quoted) return std::nullopt;
  if (arg) args.push_back(std::move(*arg));
  // "env" in front (how a path with "%" is started) runs what follows its assignments.
  size_t first = 0;
  if (!args.empty() && (args[0] == "env" || args[0] == "/usr/bin/env")) {
    first = 1;
    while (first < args.size() && args[first].find('=') != std::string::npos) ++first;
  }
  if (first >= args.size() || args[first].empty()) return std::nullopt;
  // A program name is no field code; "%%" stands for "%".
  std::string program;
  const std::string& a = args[first];
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != '%') {
      program += a[i];
    } else if (i + 1 < a.size() && a[i + 1] == '%') {
      program += '%';
      ++i;
    } else {
      return std::nullopt;
    }
  }
  return program;
}

std::string mimeapps_mark(std::string_view scheme) {
  return "# " + handler_mime_type(scheme) + ": written by " + std::string(kPackageName);
}

std::string update_mimeapps(std::string_view mimeapps, std::string_view entry_name,
                            std::string_view scheme) {
  const std::string key = handler_mime_type(scheme);
  const std::string mark = mimeapps_mark(scheme);
  const std::string wanted = key + "=" + std::string(entry_name);

  std::vector<std::string> out;
  bool in_defaults = false;
  bool replaced = false;
  std::optional<size_t> insert_at;  // after the last key line (or the header) of the first section
  bool first_section_done = false;
  for (std::string_view line : split_lines(mimeapps)) {
    if (auto group = group_name(line)) {
      if (in_defaults) first_section_done = true;
      in_defaults = *group == kDefaultApplications;
      out.emplace_back(line);
      if (in_defaults && !first_section_done && !insert_at) insert_at = out.size();
      continue;
    }
    auto k = in_defaults ? key_of(line) : std::nullopt;
    if (k && *k == key) {
      if (out.empty() || trim(out.back()) != mark) out.push_back(mark);
      out.push_back(wanted);
      replaced = true;
    } else {
      out.emplace_back(line);
    }
    if (k && !first_section_done) insert_at = out.size();
  }

  if (!replaced) {
    if (insert_at) {
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(*insert_at), {mark, wanted});
    } else {
      if (!out.empty() && !trim(out.back()).empty()) out.emplace_back();
      std::string header = "[";
      header.append(kDefaultApplications).append("]");
      out.push_back(std::move(header));
      out.push_back(mark);
      out.push_back(wanted);
    }
  }
  return join_lines(out);
}

std::optional<std::string> remove_own_mimeapps_default(std::string_view mimeapps,
                                                       std::string_view entry_name,
                                                       std::string_view scheme) {
  const std::string mark = mimeapps_mark(scheme);
  const std::string ours = handler_mime_type(scheme) + "=" + std::string(entry_name);
  const std::vector<std::string_view> lines = split_lines(mimeapps);
  std::vector<std::string> out;
  bool in_defaults = false;
  bool removed = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (auto group = group_name(lines[i])) in_defaults = *group == kDefaultApplications;
    if (in_defaults && trim(lines[i]) == mark && i + 1 < lines.size() &&
        trim(lines[i + 1]) == ours) {
      removed = true;
      ++i;
      continue;
    }
    out.emplace_back(lines[i]);
  }
  if (!removed) return std::nullopt;
  // A text without a final newline keeps it that way.
  std::string text = join_lines(out);
  if (!mimeapps.empty() && mimeapps.back() != '\n' && !text.empty()) text.pop_back();
  return text;
}

bool registers_for_user(std::string_view installer_kind) {
  return installer_kind != "deb";
}

std::optional<std::string> register_scheme(const std::filesystem::path& exe_path,
                                           std::string_view app_id,
                                           const std::filesystem::path& data_home,
                                           const std::filesystem::path& config_home) {
  if (!exe_path.is_absolute()) return "executable path is not absolute: " + exe_path.string();
  auto entry = user_entry_text(exe_path);
  if (!entry) return "executable path cannot stand in a desktop entry: " + exe_path.string();

  std::error_code ec;
  const std::filesystem::path applications = data_home / "applications";
  std::filesystem::create_directories(applications, ec);
  if (ec) return "cannot create " + applications.string() + ": " + ec.message();
  const std::string entry_name = desktop_entry_name(app_id);
  if (auto err = write_if_changed(applications / entry_name, *entry)) return err;

  std::filesystem::create_directories(config_home, ec);
  if (ec) return "cannot create " + config_home.string() + ": " + ec.message();
  const std::filesystem::path mimeapps = config_home / kMimeAppsFile;
  std::string current;
  if (auto err = read_file_if_present(mimeapps, current)) return err;
  return write_if_changed(mimeapps, update_mimeapps(current, entry_name));
}

std::optional<std::string> unregister_scheme(std::string_view app_id,
                                             const std::filesystem::path& data_home,
                                             const std::filesystem::path& config_home) {
  const std::string entry_name = desktop_entry_name(app_id);
  std::optional<std::string> first_error;

  // The entry: only a plain file that carries the mark (a link is the user's own doing).
  const std::filesystem::path entry = data_home / "applications" / entry_name;
  std::error_code ec;
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(entry, ec))) {
    std::string text;
    if (auto err = read_file_if_present(entry, text)) {
      first_error = err;
    } else if (written_by_client(text) && !std::filesystem::remove(entry, ec) && ec) {
      first_error = "cannot remove " + entry.string() + ": " + ec.message();
    }
  }

  const std::filesystem::path mimeapps = config_home / kMimeAppsFile;
  std::string current;
  if (auto err = read_file_if_present(mimeapps, current)) return first_error ? first_error : err;
  if (auto without = remove_own_mimeapps_default(current, entry_name)) {
    if (auto err = write_file_atomically(mimeapps, *without); err && !first_error) {
      first_error = err;
    }
  }
  return first_error;
}

bool installed_entry_takes_scheme(std::string_view app_id,
                                  const std::vector<std::filesystem::path>& data_dirs,
                                  std::string_view search_path, std::string_view scheme) {
  const std::string entry_name = desktop_entry_name(app_id);
  for (const std::filesystem::path& dir : data_dirs) {
    const std::filesystem::path entry = dir / "applications" / entry_name;
    std::error_code ec;
    if (!std::filesystem::exists(entry, ec)) continue;
    // The first one found decides (a Hidden one there deletes the name for the desktop too).
    // One that cannot take the scheme is not passed over: the user's copy then keeps it.
    std::string text;
    if (!std::filesystem::is_regular_file(entry, ec) || read_file_if_present(entry, text)) {
      return false;
    }
    if (written_by_client(text)) return false;
    if (auto hidden = entry_value(text, "Hidden"); hidden && *hidden == "true") return false;
    const std::string type = handler_mime_type(scheme);
    auto types = entry_value(text, "MimeType");
    if (!types || !lists(*types, type)) return false;
    auto program = entry_program(text);
    if (!program || !program_exists(*program, search_path)) return false;
    // The desktop finds the handlers of a type in a system folder only through that folder's
    // cache (which the package manager renews after an install); an entry it does not list
    // there would not get the links.
    std::string cache;
    if (read_file_if_present(dir / "applications" / "mimeinfo.cache", cache)) return false;
    auto handlers = group_value(cache, "MIME Cache", type);
    return handlers && lists(*handlers, entry_name);
  }
  return false;
}

std::optional<std::string> settle_scheme(const std::filesystem::path& exe_path,
                                         std::string_view app_id, std::string_view installer_kind,
                                         const SchemeFolders& folders) {
  if (registers_for_user(installer_kind) &&
      !installed_entry_takes_scheme(app_id, folders.data_dirs, folders.search_path)) {
    return register_scheme(exe_path, app_id, folders.data_home, folders.config_home);
  }
  return unregister_scheme(app_id, folders.data_home, folders.config_home);
}

std::vector<RegistryRow> windows_registry_rows(std::string_view exe_path, std::string_view app_id,
                                               std::string_view scheme) {
  const std::string key = "Software\\Classes\\" + std::string(scheme);
  const std::string exe(exe_path);
  return {
      {key, "", "URL:" + std::string(app_id) + " protocol"},
      {key, "URL Protocol", ""},
      {key + "\\DefaultIcon", "", exe + ",0"},
      {key + "\\shell\\open\\command", "", "\"" + exe + "\" \"%1\""},
  };
}

}  // namespace tpn::scheme
