/*
 * Checks the step from the application's configuration to the self-updater's settings, and from
 * there to a chosen release. updater_settings carries over configured values and adds the system,
 * architecture and installer kind; obtain_updater reports a configuration it cannot use as an
 * error instead of returning an updater. The last test passes such settings and a parsed manifest
 * to decide. The expected target and kind depend on the system the tests are built for, hence the
 * _WIN32 branches.
 */
#include <gtest/gtest.h>

#include "selfupdate/manifest.h"
#include "update/updater.h"

namespace {

TEST(Adapter, SettingsFromTheConfiguration) {
  const tpn::Config config = tpn::build_config();
  auto s = tpn::updater_settings(config, {"--flag"});
  EXPECT_EQ(s.endpoints, config.updater.endpoints);
  EXPECT_EQ(s.public_key, config.updater.public_key);
  EXPECT_EQ(s.installer_mode, tpn::InstallerMode::kPassive);
  EXPECT_EQ(s.app_name, "TPN");
  // The version is spelled out here and in the user agent below, so both lines must follow when
  // the configured version is raised.
  EXPECT_EQ(s.current_version, "1.3.0");
  EXPECT_EQ(s.user_agent, "tpn-desktop/1.3.0");
#ifdef _WIN32
  EXPECT_EQ(s.target, "windows");
#else
  EXPECT_EQ(s.target, "linux");
#endif
  EXPECT_EQ(s.arch, "x86_64");
  EXPECT_EQ(s.client_args, std::vector<std::string>{"--flag"});
  EXPECT_TRUE(tpn::obtain_updater(config)) << "the built-in key and endpoint must be usable";
}

TEST(Adapter, UnusableSettingsAreErrors) {
  tpn::Config config = tpn::build_config();
  config.updater.public_key = "not a key";
  auto bad_key = tpn::obtain_updater(config);
  ASSERT_FALSE(bad_key);
  EXPECT_EQ(bad_key.error().description,
            "the updater's public key is unusable: the public key is not valid base64");

  // A fresh configuration undoes the previous bad value, so an error can come only from the one
  // set next.
  config = tpn::build_config();
  config.updater.endpoints = {"http://tirtapasarnusa.id/desktop/latest.json"};
  auto plain = tpn::obtain_updater(config);
  ASSERT_FALSE(plain);
  EXPECT_NE(plain.error().description.find("does not use https"), std::string::npos);

  config = tpn::build_config();
  // Two numbers are not a semantic version, which needs three, such as 1.3.0.
  config.version = "1.3";
  EXPECT_FALSE(tpn::obtain_updater(config));
}

// What this client takes from a manifest that carries releases for several systems: the
// entry of its own installer kind, the release's notes and its own version for the dialog.
TEST(Adapter, ThisClientPicksItsOwnReleaseFromTheManifest) {
  // The manifest's 1.4.0 must stay above the configured version, or decide would find nothing to
  // do.
  const auto manifest = tpn::selfupdate::parse_manifest(R"({
    "version": "1.4.0", "notes": "Perbaikan", "pub_date": "2024-05-01T10:00:00Z",
    "platforms": {
      "windows-x86_64-nsis": {"url": "https://dl/TPN-1.4.0-setup.exe", "signature": "c2ln"},
      "windows-x86_64": {"url": "https://dl/TPN-1.4.0.zip", "signature": "emlw"},
      "linux-x86_64-deb": {"url": "https://dl/tpn-desktop_1.4.0_amd64.deb", "signature": "ZGVi"},
      "linux-x86_64-portable": {"url": "https://dl/tpn-desktop-1.4.0", "signature": "cG9y"}
    }})");
  ASSERT_TRUE(manifest) << manifest.error().description;
  const tpn::Config config = tpn::build_config();

  // This system's default kind and its own entry; then another kind of the same system.
#ifdef _WIN32
  const char *kind = "nsis", *key = "windows-x86_64-nsis", *url = "https://dl/TPN-1.4.0-setup.exe",
             *signature = "c2ln", *other_kind = "unknown", *other_key = "windows-x86_64";
#else
  const char *kind = "portable", *key = "linux-x86_64-portable",
             *url = "https://dl/tpn-desktop-1.4.0", *signature = "cG9y", *other_kind = "deb",
             *other_key = "linux-x86_64-deb";
#endif
  auto s = tpn::updater_settings(config);
  EXPECT_EQ(s.installer_kind, kind) << "the default kind of a client of this system";
  auto found = tpn::selfupdate::decide(*manifest, s);
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->platform_key, key);
  EXPECT_EQ((*found)->download_url, url);
  EXPECT_EQ((*found)->signature, signature);
  EXPECT_EQ((*found)->version, "1.4.0");
  EXPECT_EQ((*found)->current_version, config.version);
  EXPECT_EQ((*found)->notes, "Perbaikan");

  // Only the kind changes: "deb" selects its own entry, while "unknown" adds no suffix and so
  // lands on the plain windows-x86_64 key.
  s.installer_kind = other_kind;
  found = tpn::selfupdate::decide(*manifest, s);
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->platform_key, other_key);

  // Same version as the running one: nothing to do.
  s.current_version = "1.4.0";
  found = tpn::selfupdate::decide(*manifest, s);
  // Being up to date is a success that holds an empty optional, so the outer and inner values are
  // checked apart.
  ASSERT_TRUE(found);
  EXPECT_FALSE(*found);
}

}  // namespace
