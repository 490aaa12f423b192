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

TEST(ErrorPage, PlaceholdersInValuesStayText) {
  const std::string html = error_page_html({"{{address}}", "{{retry}}", ""});
  EXPECT_NE(html.find(">{{address}}</p>"), std::string::npos);
  EXPECT_NE(html.find(">{{retry}}</p>"), std::string::npos);
  EXPECT_EQ(html.find("Coba lagi"), std::string::npos);
  EXPECT_EQ(html.find("{{what}}"), std::string::npos);
}

TEST(ErrorPage, ValuesStayTextAndInsideTheirAttribute) {
  const std::string html = error_page_html(
      {"<u>gagal</u>", "https://x.example/?q=<i>", "https://x.example/\" onfocus=\"alert(1)"});
  EXPECT_NE(html.find(">&lt;u&gt;gagal&lt;/u&gt;</p>"), std::string::npos);
  EXPECT_NE(html.find(">https://x.example/?q=&lt;i&gt;</p>"), std::string::npos);
  EXPECT_NE(html.find("href=\"https://x.example/&quot; onfocus=&quot;alert(1)\">Coba lagi</a>"),
            std::string::npos);
}

}  // namespace
}  // namespace tpn::webui
