// The native stand-in draws the overlay from webui/overlay_look.h; these tests read the values
// out of the overlay script itself, so that a change on one side only fails here.
#include "webui/overlay_look.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "webui/scripts.h"

namespace {

namespace look = tpn::webui::overlay_look;

// The declarations of the style text assigned to `<element>.style.cssText` in the script: the
// string literals of the assignment joined, split at ";" and ":".
std::map<std::string, std::string> css_of(std::string_view script, const std::string& element) {
  const std::string source(script);
  const auto start = source.find(element + ".style.cssText =");
  EXPECT_NE(start, std::string::npos) << element;
  if (start == std::string::npos) return {};
  const auto end = source.find(";\n", start);
  const std::string assignment = source.substr(start, end - start);
  std::string text;
  const std::regex literal("'([^']*)'");
  for (std::sregex_iterator it(assignment.begin(), assignment.end(), literal), none; it != none;
       ++it) {
    text += (*it)[1];
  }
  std::map<std::string, std::string> out;
  const std::regex declaration(R"(([a-z-]+):([^;]+))");
  for (std::sregex_iterator it(text.begin(), text.end(), declaration), none; it != none; ++it) {
    out[(*it)[1]] = (*it)[2];
  }
  return out;
}

// Milliseconds below a second as CSS writes them in the script: 150 -> ".15s".
std::string css_seconds(int ms) {
  std::string digits = std::to_string(1000 + ms).substr(1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  return "." + digits + "s";
}

TEST(OverlayLook, TheNativeStandInUsesTheScriptsValues) {
  const std::string_view script = tpn::webui::overlay_script();
  std::string id_line = "var ID = '";
  id_line += look::kId;
  id_line += "';";
  EXPECT_NE(script.find(id_line), std::string_view::npos);

  const auto layer = css_of(script, "overlay");
  EXPECT_EQ(layer.at("background"), look::kLayerBackground);
  const std::string transition =
      "opacity " + css_seconds(look::kFadeMs) + " ease " + css_seconds(look::kDelayMs);
  EXPECT_EQ(layer.at("transition"), transition);

  const auto box = css_of(script, "box");
  const std::pair<const char*, std::string_view> expected[] = {
      {"background", look::kBoxBackground}, {"color", look::kColor},
      {"font-weight", look::kFontWeight},   {"font-size", look::kFontSize},
      {"padding", look::kPadding},          {"border-radius", look::kBorderRadius},
      {"box-shadow", look::kBoxShadow},
  };
  for (const auto& [property, value] : expected) {
    ASSERT_TRUE(box.contains(property)) << property;
    EXPECT_EQ(box.at(property), value) << property;
  }
}

}  // namespace
