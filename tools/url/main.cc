// tpn-url: reads URLs from standard input and prints how the client parses each one.
//
//   tpn-url          each line is "INPUT" or "INPUT<TAB>BASE"
//   tpn-url --json   each line is a JSON array [input] or [input, base], for inputs that hold
//                    tabs or newlines
//
// Prints one JSON object per line with href, origin, protocol, username, password, host,
// hostname, port, pathname, search and hash, or {"failure":true} when the input (or its base)
// does not parse. A line that is not a valid JSON array in --json mode gives {"error":"..."}.
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "url/url.h"

namespace {

using json = nlohmann::ordered_json;

json describe(const std::optional<tpn::url::Url>& url) {
  if (!url) return json{{"failure", true}};
  json out = json::object();
  out["href"] = url->href();
  out["origin"] = url->origin();
  out["protocol"] = url->protocol();
  out["username"] = url->username();
  out["password"] = url->password();
  out["host"] = url->host();
  out["hostname"] = url->hostname();
  out["port"] = url->port();
  out["pathname"] = url->pathname();
  out["search"] = url->search();
  out["hash"] = url->hash();
  return out;
}

std::optional<tpn::url::Url> parse_pair(const std::string& input, const std::string* base) {
  if (base == nullptr) return tpn::url::parse(input);
  return tpn::url::parse(input, std::string_view(*base));
}

}  // namespace

int main(int argc, char** argv) {
  bool json_lines = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--json") {
      json_lines = true;
    } else {
      std::cerr << "usage: tpn-url [--json] < lines\n";
      return 2;
    }
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    json result;
    if (json_lines) {
      const json item = json::parse(line, nullptr, false);
      if (!item.is_array() || item.empty() || item.size() > 2 || !item[0].is_string() ||
          (item.size() == 2 && !item[1].is_string())) {
        result = json{{"error", "expected [input] or [input, base]"}};
      } else {
        const std::string input = item[0].get<std::string>();
        const std::string base = item.size() == 2 ? item[1].get<std::string>() : std::string();
        result = describe(parse_pair(input, item.size() == 2 ? &base : nullptr));
      }
    } else {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t tab = line.find('\t');
      if (tab == std::string::npos) {
        result = describe(parse_pair(line, nullptr));
      } else {
        const std::string base = line.substr(tab + 1);
        result = describe(parse_pair(line.substr(0, tab), &base));
      }
    }
    std::cout << result.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
  }
  return 0;
}
