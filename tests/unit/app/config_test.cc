#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "app/config.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// What the rest of the client relies on in the record, rather than its literal values.
TEST(Config, VersionFieldsAgreeWithTheVersionText) {
  const tpn::Config c = tpn::build_config();
  EXPECT_EQ(c.version, std::to_string(c.version_major) + "." + std::to_string(c.version_minor) +
                           "." + std::to_string(c.version_patch));
}

TEST(Config, ApplicationIdIsAValidBusNameAndFolderName) {
  // The session-bus rules the single-instance guard registers it under: two or more elements of
  // [A-Za-z0-9_-], none empty or starting with a digit, 255 characters at most.
  const std::string id = tpn::build_config().app_id;
  EXPECT_LE(id.size(), 255u);
  EXPECT_TRUE(
      std::regex_match(id, std::regex(R"([A-Za-z_-][A-Za-z0-9_-]*(\.[A-Za-z_-][A-Za-z0-9_-]*)+)")))
      << id;
}

TEST(Config, SchemesAndUpdateEndpointsAreWellFormed) {
  const tpn::Config c = tpn::build_config();
  ASSERT_FALSE(c.schemes.empty());
  for (const auto& scheme : c.schemes) {
    EXPECT_TRUE(std::regex_match(scheme, std::regex("[a-z][a-z0-9+.-]*"))) << scheme;
  }
  ASSERT_FALSE(c.updater.endpoints.empty());
  for (const auto& endpoint : c.updater.endpoints) {
    EXPECT_TRUE(endpoint.starts_with("https://" + c.service_domain + "/")) << endpoint;
  }
}

TEST(Assets, EmbeddedFilesDecompressToTheSourceFiles) {
  for (const char* name : {"login.html", "logo.png"}) {
    auto asset = tpn::find_asset(std::string("/") + name);
    ASSERT_TRUE(asset.has_value()) << name;
    EXPECT_EQ(asset->bytes, read_file(std::string("webui/") + name)) << name;
  }
  EXPECT_EQ(tpn::find_asset("/login.html")->content_type, "text/html; charset=utf-8");
  EXPECT_EQ(tpn::find_asset("/logo.png")->content_type, "image/png");
}

TEST(Assets, OtherPathsAreNotFound) {
  for (const char* path : {"", "/", "login.html", "/LOGIN.html", "/login.html/", "/../login.html",
                           "/missing.js", "/login.html?x=1"}) {
    EXPECT_FALSE(tpn::find_asset(path).has_value()) << path;
  }
}

}  // namespace
