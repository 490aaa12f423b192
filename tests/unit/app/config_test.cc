#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/config.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Config, RecordHoldsTheFixedValues) {
  const tpn::Config c = tpn::build_config();
  EXPECT_EQ(c.product_name, "TPN");
  EXPECT_EQ(c.version, "1.3.0");
  EXPECT_EQ(c.version_major, 1);
  EXPECT_EQ(c.version_minor, 3);
  EXPECT_EQ(c.version_patch, 0);
  EXPECT_EQ(c.app_id, "id.tirtapasarnusa.desktop");
  EXPECT_EQ(c.schemes, std::vector<std::string>{"tpn-app"});
  ASSERT_EQ(c.updater.endpoints.size(), 1u);
  EXPECT_EQ(c.updater.endpoints[0], "https://tirtapasarnusa.id/desktop/latest.json");
  EXPECT_EQ(c.updater.public_key.size(), 152u);
  EXPECT_EQ(c.updater.installer_mode, tpn::selfupdate::InstallerMode::kPassive);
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
