#include "webui/scripts.h"

#include <gtest/gtest.h>

#include "app/config.h"

#include <cstdint>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace tpn::webui {
namespace {

using tpn::kServiceDomain;

// Tests run from the source tree.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(WebuiScripts, EmbeddedTextsAreTheFilesUnchanged) {
  const struct {
    std::string_view embedded;
    const char* file;
  } cases[] = {
      {bridge_script(), "webui/bridge.js"},
      {overlay_script(), "webui/overlay.js"},
      {overlay_removal_script(), "webui/overlay_remove.js"},
  };
  for (const auto& c : cases) {
    const std::string on_disk = read_file(c.file);
    ASSERT_FALSE(on_disk.empty()) << c.file;
    EXPECT_EQ(c.embedded, on_disk) << c.file;
  }
}

TEST(WebuiScripts, BridgeCarriesTheServiceDomain) {
  const std::string quoted = "'" + std::string(kServiceDomain) + "'";
  EXPECT_NE(bridge_script().find(quoted), std::string_view::npos);
}

TEST(WebuiScripts, MarkScriptIsRemovalThenMarker) {
  const std::string removal(overlay_removal_script());
  const struct {
    std::uint64_t n;
    const char* marker;
  } cases[] = {
      {0, " window.__tpnAppPage = 0;"},
      {1, " window.__tpnAppPage = 1;"},
      {4096, " window.__tpnAppPage = 4096;"},
      {std::numeric_limits<std::uint64_t>::max(), " window.__tpnAppPage = 18446744073709551615;"},
  };
  for (const auto& c : cases) EXPECT_EQ(mark_script(c.n), removal + c.marker) << c.n;
}

TEST(WebuiScripts, GuardedOverlayWrapsTheOverlayInTheMarkerTest) {
  const std::string overlay(overlay_script());
  EXPECT_EQ(guarded_overlay_script(0), "if (window.__tpnAppPage === 0) { " + overlay + " }");
  EXPECT_EQ(guarded_overlay_script(37), "if (window.__tpnAppPage === 37) { " + overlay + " }");
  EXPECT_EQ(guarded_overlay_script(std::numeric_limits<std::uint64_t>::max()),
            "if (window.__tpnAppPage === 18446744073709551615) { " + overlay + " }");
}

TEST(WebuiScripts, JsStringEscapes) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", R"("")"},
      {"Update sekarang", R"("Update sekarang")"},
      {R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")"},
      {"a\nb\tc\rd", R"("a\nb\tc\rd")"},
      {std::string("nul\0x\x01\x1f", 7), R"("nul\u0000x\u0001\u001f")"},
      {"</script><script>alert(1)</script>", R"("<\/script><script>alert(1)<\/script>")"},
      {"a < b / c <", R"("a < b / c <")"},
      {"<//", R"("<\//")"},
      {"<!--<script>", R"("\u003C!--<script>")"},
      {"<!- <!-<!--", R"("<!- <!-\u003C!--")"},
      {"line\u2028sep\u2029para", R"("line\u2028sep\u2029para")"},
      {"\u2027\u202a", "\"\u2027\u202a\""},  // neighbours of the two separators stay raw
      {"加载中 😀 é", "\"加载中 😀 é\""},
      {"bad \xff\xfe byte", "\"bad \uFFFD\uFFFD byte\""},
      {"cut \xe2\x80", "\"cut \uFFFD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(js_string(c.in), c.out) << c.in;
}

TEST(WebuiScripts, JsStringReadsBackAsTheSameText) {
  const std::string samples[] = {
      "C:\\Users\\budi\\Downloads\\laporan \"Q3\".pdf",
      "</p>\u2028\u2029\x7f\x01<!--<script>",
      "Versi 1.3.0:\n- perbaikan\n- 加载中",
  };
  for (const auto& s : samples) {
    EXPECT_EQ(nlohmann::json::parse(js_string(s)).get<std::string>(), s) << s;
  }
}

TEST(WebuiScripts, DownloadToastIsTheFileCalledWithItsValuesAsLiterals) {
  const std::string file = read_file("webui/download_toast.js");
  ASSERT_FALSE(file.empty());
  const std::string url = "https://tirtapasarnusa.id/__tpn_app_open_download__";
  const struct {
    bool ok;
    std::string name;
    std::string call;
  } cases[] = {
      {true, "chart (1).png",
       R"((true,"chart (1).png","https://tirtapasarnusa.id/__tpn_app_open_download__");)"},
      {false, "", R"((false,"","https://tirtapasarnusa.id/__tpn_app_open_download__");)"},
      {true, "a\"b\\c'd.txt",
       R"((true,"a\"b\\c'd.txt","https://tirtapasarnusa.id/__tpn_app_open_download__");)"},
      {true, "x</script><b>.txt\n",
       R"((true,"x<\/script><b>.txt\n","https://tirtapasarnusa.id/__tpn_app_open_download__");)"},
  };
  for (const auto& c : cases) {
    const std::string got = download_toast_script(c.ok, c.name, url);
    ASSERT_GT(got.size(), c.call.size());
    const std::string body = got.substr(0, got.size() - c.call.size());
    EXPECT_EQ(got.substr(body.size()), c.call) << c.name;
    // The file itself, up to the whitespace it ends with.
    EXPECT_EQ(file.substr(0, body.size()), body);
    EXPECT_EQ(file.find_first_not_of(" \n", body.size()), std::string::npos);
  }
}

// The notice scripts are the embedded function expression called with one JSON literal per
// value, so hostile texts never leave their string.
TEST(WebuiScripts, NoticeBuildersCallTheFileWithJsonLiterals) {
  const std::string banner_file = read_file("webui/update_banner.js");
  const std::string panel_file = read_file("webui/whats_new.js");
  ASSERT_FALSE(banner_file.empty());
  ASSERT_FALSE(panel_file.empty());
  const std::string hostile = "1.4.0\"); alert(1); (\"</script>\u2028";

  const std::string banner = update_banner_script(hostile, "ready", "https://x/__u__");
  ASSERT_TRUE(banner.starts_with(banner_file));
  const std::string banner_args = banner.substr(banner_file.size());
  ASSERT_TRUE(banner_args.starts_with("(") && banner_args.ends_with(");")) << banner_args;
  const auto parsed =
      nlohmann::json::parse("[" + banner_args.substr(1, banner_args.size() - 3) + "]");
  EXPECT_EQ(parsed, (nlohmann::json{hostile, "ready", "https://x/__u__"}));

  const std::string_view items[] = {"satu \"dua\"", "tiga\\empat"};
  const std::string panel = whats_new_script("1.4.0", items, "https://x/__ok__");
  ASSERT_TRUE(panel.starts_with(panel_file));
  EXPECT_EQ(panel.substr(panel_file.size()),
            R"(("1.4.0",["satu \"dua\"","tiga\\empat"],"https://x/__ok__");)");
  EXPECT_TRUE(whats_new_script("1.4.0", {}, "t").ends_with(R"(("1.4.0",[],"t");)"));
}

}  // namespace
}  // namespace tpn::webui
