#include "webui/error_page.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tpn::webui {
namespace {

// Tests run from the source tree.
std::vector<std::string> lines_of(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string line_starting(const std::vector<std::string>& lines, std::string_view start) {
  for (const auto& l : lines) {
    if (l.starts_with(start)) return l;
  }
  return "(missing)";
}

TEST(ErrorPage, WearsTheLoginPagesThemes) {
  const auto login = lines_of("webui/login.html");
  const auto error = lines_of("webui/error.html");
  ASSERT_FALSE(login.empty());
  for (const char* start : {":root{", "[data-theme=light]{", "<script>try{"}) {
    EXPECT_EQ(line_starting(error, start), line_starting(login, start)) << start;
  }
}

TEST(ErrorPage, EscapesWhatMarkupReads) {
  EXPECT_EQ(html_escape(R"(<a href="x" title='y'>&amp;</a>)"),
            "&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;");
  EXPECT_EQ(html_escape("grafik émiten 日本 {{retry}}"), "grafik émiten 日本 {{retry}}");
}

TEST(ErrorPage, PlaceholdersInValuesStayText) {
  const std::string html = error_page_html({"{{address}}", "{{retry}}", ""});
  EXPECT_NE(html.find(">{{address}}</p>"), std::string::npos);
  EXPECT_NE(html.find(">{{retry}}</p>"), std::string::npos);
  EXPECT_EQ(html.find("Coba lagi"), std::string::npos);
  EXPECT_EQ(html.find("{{what}}"), std::string::npos);
}

}  // namespace
}  // namespace tpn::webui
