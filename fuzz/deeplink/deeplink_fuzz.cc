// Checks properties rather than fixed answers; the first input byte picks what is fuzzed:
//   0: a new-URL payload through the deep-link handler (with a fresh pending login);
//   1: an existing mimeapps.list text through the handler association update;
//   2: an executable path through the Exec quoting, read back the way a desktop reads it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "url/url.h"
#include "window/deep_link.h"
#include "window/scheme_registration.h"

namespace {

constexpr std::string_view kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";

void fuzz_handler(std::string_view payload) {
  using namespace tpn::deeplink;
  const auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  tpn::LoginState login;
  login.pending.replace(tpn::PendingLogin{std::string(kVerifier), "https://vip.tirtapasarnusa.id",
                                          now - std::chrono::seconds(5)});
  const auto actions = handle_deep_link(payload, login, true, now);

  // Pairs of (bring forward, navigate); the login is gone exactly when a link was acted on.
  CHECK(actions.size() % 2 == 0);
  CHECK(login.pending.copy().has_value() == actions.empty());
  for (size_t i = 0; i < actions.size(); i += 2) {
    CHECK(std::holds_alternative<BringForward>(actions[i]));
    const auto* nav = std::get_if<Navigate>(&actions[i + 1]);
    CHECK(nav != nullptr);
    if (i > 0) {
      CHECK(nav->url == "https://vip.tirtapasarnusa.id/login?e=app_login");
      continue;
    }
    auto target = tpn::url::parse(nav->url);
    CHECK(target.has_value() && target->href() == nav->url);
    CHECK(target->origin() == "https://vip.tirtapasarnusa.id");
    CHECK(target->pathname() == "/auth/app");
    const auto pairs = tpn::url::form_parse(target->query());
    CHECK(pairs.size() == 2 && pairs[0].first == "code" && pairs[1].first == "v" &&
          pairs[1].second == kVerifier);
  }
}

void fuzz_mimeapps(std::string_view text) {
  using tpn::scheme::mimeapps_mark;
  using tpn::scheme::update_mimeapps;
  const std::string entry = "id.tirtapasarnusa.desktop.desktop";
  const std::string once = update_mimeapps(text, entry);
  CHECK(update_mimeapps(once, entry) == once);
  const auto trim = [](std::string_view line) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!line.empty() && space(line.front())) line.remove_prefix(1);
    while (!line.empty() && space(line.back())) line.remove_suffix(1);
    return line;
  };
  // The key line is there, with the mark line right above it (the text may hold the same line
  // elsewhere, outside the section).
  const std::string mark = mimeapps_mark();
  const std::string key_line = "\nx-scheme-handler/tpn-app=" + entry + "\n";
  bool marked = false;
  for (size_t at = once.find(key_line); at != std::string::npos && !marked;
       at = once.find(key_line, at + 1)) {
    const size_t above = at == 0 ? std::string::npos : once.rfind('\n', at - 1);
    const size_t start = above == std::string::npos ? 0 : above + 1;
    marked = at > 0 && trim(std::string_view(once).substr(start, at - start)) == mark;
  }
  CHECK(marked);
  // Lines are only replaced or added: besides mark lines, at most a blank, a header and the key
  // line.
  const auto lines_besides_marks = [&](std::string_view s) {
    size_t n = 0;
    for (size_t start = 0; start < s.size();) {
      size_t end = s.find('\n', start);
      if (end == std::string_view::npos) end = s.size();
      n += trim(s.substr(start, end - start)) != mark;
      start = end + 1;
    }
    return n;
  };
  const size_t before = lines_besides_marks(text), after = lines_besides_marks(once);
  CHECK(after >= before && after <= before + 3);
}

// A desktop's reading of one quoted Exec argument: string escapes, then the quoting, then "%%".
std::string read_exec_argument(std::string_view s) {
  std::string unescaped;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char n = s[++i];
      unescaped += n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n == 's' ? ' ' : n;
      CHECK(n == 'n' || n == 't' || n == 'r' || n == 's' || n == '\\');
    } else {
      unescaped += s[i];
    }
  }
  CHECK(unescaped.size() >= 2 && unescaped.front() == '"' && unescaped.back() == '"');
  std::string arg;
  for (size_t i = 1; i + 1 < unescaped.size(); ++i) {
    char c = unescaped[i];
    if (c == '\\') {
      c = unescaped[++i];
      CHECK(c == '"' || c == '`' || c == '$' || c == '\\');
    } else {
      CHECK(c != '"' && c != '`' && c != '$');
    }
    if (c == '%') {
      CHECK(unescaped[++i] == '%');
    }
    arg += c;
  }
  return arg;
}

void fuzz_quoting(std::string_view path) {
  auto quoted = tpn::scheme::quote_exec_argument(path);
  if (!quoted) return;
  for (char c : *quoted) CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  CHECK(read_exec_argument(*quoted) == path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      fuzz_handler(input);
      break;
    case 1:
      fuzz_mimeapps(input);
      break;
    default:
      fuzz_quoting(input);
  }
  return 0;
}
