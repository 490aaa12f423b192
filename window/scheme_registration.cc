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
  text += "Categories=" + std::string(kDesktopCategories) + "\n";
  text += "Keywords=" + std::string(kDesktopKeywords) + "\n";
  text += "MimeType=" + handler_mime_type(scheme) + ";\n";
  return text;
}

std::string update_mimeapps(std::string_view mimeapps, std::string_view entry_name,
                            std::string_view scheme) {
  const std::string key = handler_mime_type(scheme);
  const std::string wanted = key + "=" + std::string(entry_name);

  std::vector<std::string_view> lines;
  for (size_t start = 0; start < mimeapps.size();) {
    size_t end = mimeapps.find('\n', start);
    if (end == std::string_view::npos) end = mimeapps.size();
    lines.push_back(mimeapps.substr(start, end - start));
    start = end + 1;
  }

  std::vector<std::string> out(lines.begin(), lines.end());
  bool in_defaults = false;
  bool replaced = false;
  std::optional<size_t> insert_after;  // last key line (or the header) of the first section
  bool first_section_done = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (auto group = group_name(lines[i])) {
      if (in_defaults) first_section_done = true;
      in_defaults = *group == kDefaultApplications;
      if (in_defaults && !first_section_done && !insert_after) insert_after = i;
      continue;
    }
    if (!in_defaults) continue;
    auto k = key_of(lines[i]);
    if (!k) continue;
    if (!first_section_done) insert_after = i;
    if (*k == key) {
      out[i] = wanted;
      replaced = true;
    }
  }

  if (!replaced) {
    if (insert_after) {
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(*insert_after) + 1, wanted);
    } else {
      if (!out.empty() && !trim(out.back()).empty()) out.emplace_back();
      out.emplace_back("[" + std::string(kDefaultApplications) + "]");
      out.push_back(wanted);
    }
  }

  std::string text;
  for (const std::string& line : out) {
    text += line;
    text += '\n';
  }
  return text;
}

std::optional<std::string> register_scheme(const std::filesystem::path& exe_path,
                                           std::string_view app_id,
                                           const std::filesystem::path& data_home,
                                           const std::filesystem::path& config_home) {
  if (!exe_path.is_absolute()) return "executable path is not absolute: " + exe_path.string();
  auto entry = desktop_entry_text(exe_path);
  if (!entry) return "executable path cannot stand in a desktop entry: " + exe_path.string();

  std::error_code ec;
  const std::filesystem::path applications = data_home / "applications";
  std::filesystem::create_directories(applications, ec);
  if (ec) return "cannot create " + applications.string() + ": " + ec.message();
  const std::string entry_name = desktop_entry_name(app_id);
  if (auto err = write_file_atomically(applications / entry_name, *entry)) return err;

  std::filesystem::create_directories(config_home, ec);
  if (ec) return "cannot create " + config_home.string() + ": " + ec.message();
  const std::filesystem::path mimeapps = config_home / kMimeAppsFile;
  std::string current;
  if (auto err = read_file_if_present(mimeapps, current)) return err;
  return write_file_atomically(mimeapps, update_mimeapps(current, entry_name));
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
