#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "app/config.h"
#include "app/service.h"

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

// The hosts are spelt once (app/service.h); what else names them must agree with that place.
TEST(Config, HostsAgreeWithTheServiceDomain) {
  const tpn::Config c = tpn::build_config();
  EXPECT_EQ(c.service_domain, tpn::kServiceDomain);
  EXPECT_TRUE(tpn::is_service_host(c.member_host)) << c.member_host;
  EXPECT_NE(c.member_host, c.service_domain);
  // The application id: the domain's labels in reverse order, then one label of its own.
  std::string reversed;
  for (std::string_view rest = c.service_domain; !rest.empty();) {
    const auto dot = rest.rfind('.');
    reversed += std::string(dot == std::string_view::npos ? rest : rest.substr(dot + 1)) + ".";
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(0, dot);
  }
  EXPECT_TRUE(c.app_id.starts_with(reversed)) << c.app_id;
  EXPECT_EQ(c.app_id.find('.', reversed.size()), std::string::npos) << c.app_id;
  // The embedded login page's own copies: its form posts to the member login address and its
  // Google button starts the sign-in on the member-area host.
  const std::string page = tpn::find_asset("/login.html")->bytes;
  const std::string login = tpn::https_url(c.member_host, tpn::kMemberLoginPath);
  // Built by appending: GCC 12 at -O3 takes `"..." + std::string` here for an overlapping copy.
  std::string action = "action=\"";
  action += login;
  action += '"';
  std::string google = "\"";
  google += tpn::member_url("/auth/google");
  google += '"';
  EXPECT_NE(page.find(action), std::string::npos) << login;
  EXPECT_NE(page.find(google), std::string::npos) << google;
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
