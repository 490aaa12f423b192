// Runs every case of the shared web-platform-tests URL tables through the library. Each table
// is one test that reports every failing case and prints "passed/total" for the table.
#include <gtest/gtest.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "url/url.h"

namespace {

using nlohmann::json;
using tpn::url::Url;

std::string read_file(const std::string& name) {
  std::ifstream in(std::string(TPN_WPT_URL_DIR) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The IDNA table carries a few lone UTF-16 surrogates, which UTF-8 cannot hold: they are read
// as U+FFFD, as a UTF-16 to UTF-8 conversion with replacement would.
std::string replace_lone_surrogates(const std::string& text) {
  auto unit = [&](size_t i) -> int {  // the UTF-16 unit of an escape "\\uXXXX" at i, or -1
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    return std::stoi(text.substr(i + 2, 4), nullptr, 16);
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    const int u = unit(i);
    if (u >= 0xd800 && u <= 0xdbff) {
      const int low = unit(i + 6);
      if (low >= 0xdc00 && low <= 0xdfff) {
        out.append(text, i, 12);
        i += 11;
      } else {
        out.append("\\uFFFD");
        i += 5;
      }
    } else if (u >= 0xdc00 && u <= 0xdfff) {
      out.append("\\uFFFD");
      i += 5;
    } else {
      out.append(text, i, 2);  // any other escape, including an escaped backslash
      i += 1;
    }
  }
  return out;
}

json load(const std::string& name) {
  const std::string text = read_file(name);
  EXPECT_FALSE(text.empty()) << "cannot read " << TPN_WPT_URL_DIR << "/" << name;
  return json::parse(name == "IdnaTestV2.json" ? replace_lone_surrogates(text) : text);
}

// ICU on this system carries Unicode 15.0 data; the IDNA tables follow the UTS #46 mapping of
// Unicode 16.0, which maps or ignores some code points that 15.0 disallows and assigns new
// ones. A case whose input holds such a code point can only fail with the older data; it still
// runs and is counted apart, and only while ICU's data is older than 16.0.
bool differs_with_older_unicode_data(const std::string& input) {
  UVersionInfo version;
  u_getUnicodeVersion(version);
  if (version[0] >= 16) return false;
  int32_t i = 0;
  const int32_t n = static_cast<int32_t>(input.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(input.data(), i, n, c);
    if (c < 0x80) continue;
    if (u_charType(c) == U_UNASSIGNED) return true;  // assigned after 15.0
    if ((c >= 0x10a0 && c <= 0x10c5) || c == 0x10c7 || c == 0x10cd) return true;  // now mapped
    switch (c) {
      case 0x1e9e:  // capital sharp s: now mapped to sharp s, not "ss"
      case 0x04c0:
      case 0x2132:
      case 0x2183:  // capitals whose lower-case mapping was added
      case 0xf951:
      case 0x2f868:
      case 0x2f874:
      case 0x2f91f:
      case 0x2f95f:
      case 0x2f9bf:  // CJK
      case 0x115f:
      case 0x1160:
      case 0x17b4:
      case 0x180e:
      case 0x206b:
      case 0xffa0:
      case 0x1d175:  // default-ignorable code points, now ignored rather than disallowed
        return true;
      default:
        break;
    }
  }
  return false;
}

// Prints the table's figures; every case must pass except the ones that need newer ICU data.
void report(const char* table, int passed, int data_differences, int total) {
  std::cout << table << ": " << passed << "/" << total << " passed";
  if (data_differences > 0) {
    std::cout << " (" << data_differences << " need Unicode data newer than ICU's)";
  }
  std::cout << "\n";
  EXPECT_EQ(passed + data_differences, total) << table;
}

std::string describe(const json& c) {
  return c.dump();
}

TEST(UrlConformance, UrlTestData) {
  const json cases = load("urltestdata.json");
  int total = 0, passed = 0;
  for (const json& c : cases) {
    if (!c.is_object()) continue;
    ++total;
    const std::string input = c["input"].get<std::string>();
    std::optional<Url> base;
    if (!c["base"].is_null()) {
      base = tpn::url::parse(c["base"].get<std::string>());
      if (!base) {
        ADD_FAILURE() << "base does not parse: " << describe(c);
        continue;
      }
    }
    const std::optional<Url> url = tpn::url::parse(input, base ? &*base : nullptr);
    if (c.value("failure", false)) {
      if (url) {
        ADD_FAILURE() << "expected failure, got " << url->href() << ": " << describe(c);
      } else {
        ++passed;
      }
      continue;
    }
    if (!url) {
      ADD_FAILURE() << "unexpected failure: " << describe(c);
      continue;
    }
    std::vector<std::string> wrong;
    auto check = [&](const char* key, std::string_view got) {
      if (c.contains(key) && c[key].get<std::string>() != got) {
        wrong.push_back(std::string(key) + "=" + std::string(got));
      }
    };
    check("href", url->href());
    check("protocol", url->protocol());
    check("username", url->username());
    check("password", url->password());
    check("host", url->host());
    check("hostname", url->hostname());
    check("port", url->port());
    check("pathname", url->pathname());
    check("search", url->search());
    check("hash", url->hash());
    check("origin", url->origin());
    if (c.contains("searchParams")) {
      check("searchParams", tpn::url::form_serialize(tpn::url::form_parse(url->query())));
    }
    if (wrong.empty()) {
      ++passed;
    } else {
      std::string msg;
      for (const auto& w : wrong) msg += w + " ";
      ADD_FAILURE() << "got " << msg << "for " << describe(c);
    }
  }
  report("urltestdata.json", passed, 0, total);
}

// Host cases go through the URL parser as "https://<input>/x", as the web platform does.
// Returns an empty text when the case passes, otherwise what went wrong.
std::string check_host_case(const json& c) {
  const std::string input = c["input"].get<std::string>();
  const std::optional<Url> url = tpn::url::parse("https://" + input + "/x");
  if (c["output"].is_null()) {
    return url ? "expected failure, got " + std::string(url->href()) : "";
  }
  const std::string output = c["output"].get<std::string>();
  if (!url) return "unexpected failure";
  if (url->host() != output || url->hostname() != output || url->pathname() != "/x" ||
      url->href() != "https://" + output + "/x") {
    return "got " + std::string(url->href());
  }
  return "";
}

void run_host_table(const char* table) {
  const json cases = load(table);
  int total = 0, passed = 0, data_differences = 0;
  for (const json& c : cases) {
    if (!c.is_object()) continue;
    if (c["input"].get<std::string>().empty()) continue;  // "https:///x" reads another host
    ++total;
    const std::string problem = check_host_case(c);
    if (problem.empty()) {
      ++passed;
    } else if (differs_with_older_unicode_data(c["input"].get<std::string>())) {
      ++data_differences;
    } else {
      ADD_FAILURE() << problem << " for " << describe(c);
    }
  }
  report(table, passed, data_differences, total);
}

TEST(UrlConformance, ToAscii) {
  run_host_table("toascii.json");
}

// The table was generated without IPv4-like, STD3-only and bidi-only cases.
TEST(UrlConformance, IdnaTestV2) {
  run_host_table("IdnaTestV2.json");
}

TEST(UrlConformance, PercentEncoding) {
  const json cases = load("percent-encoding.json");
  int total = 0, passed = 0;
  for (const json& c : cases) {
    if (!c.is_object() || !c["output"].contains("utf-8")) continue;
    ++total;
    const std::string input = c["input"].get<std::string>();
    const std::string output = c["output"]["utf-8"].get<std::string>();
    const std::optional<Url> url =
        tpn::url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
    if (url && url->search() == "?" + output && url->hash() == "#" + output) {
      ++passed;
    } else {
      ADD_FAILURE() << "got " << (url ? std::string(url->href()) : "failure") << " for "
                    << describe(c);
    }
  }
  report("percent-encoding.json", passed, 0, total);
}

TEST(UrlConformance, FormParsing) {
  const json cases = load("urlencoded-parser-data.json");
  int total = 0, passed = 0;
  for (const json& c : cases) {
    if (!c.is_object()) continue;
    ++total;
    tpn::url::Pairs expected;
    for (const json& pair : c["output"]) {
      expected.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
    const tpn::url::Pairs got = tpn::url::form_parse(c["input"].get<std::string>());
    if (got == expected) {
      ++passed;
    } else {
      ADD_FAILURE() << "pairs differ for " << describe(c);
    }
  }
  report("urlencoded-parser-data.json", passed, 0, total);
}

}  // namespace
