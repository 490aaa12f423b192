#include <gtest/gtest.h>

#include "update/updater.h"

namespace {

TEST(Adapter, SettingsFromTheConfiguration) {
  const tpn::Config config = tpn::build_config();
  auto s = tpn::updater_settings(config, {"--flag"});
  EXPECT_EQ(s.endpoints, config.updater.endpoints);
  EXPECT_EQ(s.public_key, config.updater.public_key);
  EXPECT_EQ(s.installer_mode, tpn::selfupdate::InstallerMode::kPassive);
  EXPECT_EQ(s.app_name, "TPN");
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

  config = tpn::build_config();
  config.updater.endpoints = {"http://tirtapasarnusa.id/desktop/latest.json"};
  auto plain = tpn::obtain_updater(config);
  ASSERT_FALSE(plain);
  EXPECT_NE(plain.error().description.find("does not use https"), std::string::npos);

  config = tpn::build_config();
  config.version = "1.3";
  EXPECT_FALSE(tpn::obtain_updater(config));
}

TEST(Adapter, RecordRoundTrip) {
  tpn::selfupdate::Update u{"1.4.0",
                            "1.3.0",
                            "catatan",
                            "2024-05-01T10:00:00Z",
                            "https://dl/x.exe",
                            "c2ln",
                            "windows-x86_64-nsis"};
  tpn::UpdateRecord r = tpn::to_update_record(u);
  EXPECT_EQ(r.version, "1.4.0");
  EXPECT_EQ(r.current_version, "1.3.0");
  EXPECT_EQ(r.notes, "catatan");
  EXPECT_EQ(r.pub_date, "2024-05-01T10:00:00Z");
  EXPECT_EQ(r.download_url, "https://dl/x.exe");
  EXPECT_EQ(r.signature, "c2ln");
  EXPECT_EQ(r.platform_key, "windows-x86_64-nsis");
  auto back = tpn::from_update_record(r);
  EXPECT_EQ(back.version, u.version);
  EXPECT_EQ(back.notes, u.notes);
  EXPECT_EQ(back.download_url, u.download_url);
  EXPECT_EQ(back.platform_key, u.platform_key);
}

}  // namespace
