#include "webui/scripts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace tpn::webui {
namespace {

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
      {frame_announcer_script(), "webui/frame_announcer.js"},
      {download_link_hook_script(), "webui/download_link_hook.js"},
  };
  for (const auto& c : cases) {
    const std::string on_disk = read_file(c.file);
    ASSERT_FALSE(on_disk.empty()) << c.file;
    EXPECT_EQ(c.embedded, on_disk) << c.file;
  }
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

}  // namespace
}  // namespace tpn::webui
