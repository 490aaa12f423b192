// Handing a verified release to the Windows installer, with a recording installer start.
#include "update/install_win32.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "tests/unit/support/fake_shell.h"
#include "tests/unit/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using tpn::path_from_utf8;
using tpn::path_to_utf8;
using tpn::selfupdate::InstallerCommand;
using tpn::testing::bytes_of;
using tpn::testing::read_file;

// Counts direct children only, so a saved release with its own folder counts as one.
std::size_t entries(const fs::path& folder) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Runs hand_over_release with a recorded installer start and the fake shell. Each test looks at
// three things: what would have been started, what is on disk under temp, and whether the client
// was asked to exit.
struct HandOver : ::testing::Test {
  void SetUp() override {
    tpn::shell::fake::reset();
    fs::create_directories(temp);
    updater.settings.app_name = "TPN";
    updater.settings.client_args = {"--from", "a b"};
    update.version = "1.4.0";
  }

  // Records what it was asked to start and answers `failure`.
  tpn::update::StartInstaller recording(std::optional<std::string> failure = std::nullopt) {
    // Keeps its own copy of failure, since the parameter is gone by the time the installer is
    // started. No value means the start worked.
    return [this, failure](const InstallerCommand& command) {
      started.push_back(command);
      return failure;
    };
  }

  // Must stay ahead of temp, whose initializer uses it; members are initialized in the order they
  // are declared.
  tpn::testing::TempDir dir;
  // A user folder with a name outside the ANSI code page's reach and a blank in it.
  const fs::path temp = dir / "J\xc3\xb6rg M\xc3\xbcller";
  tpn::selfupdate::Updater updater;
  tpn::selfupdate::Update update;
  std::vector<InstallerCommand> started;
};

TEST_F(HandOver, SetupProgramIsSavedStartedWithItsPathAndTheClientEnds) {
  const auto release = bytes_of("MZ\x90 setup program");
  // A setup program is started by its own path, so it needs no system root.
  auto result =
      tpn::update::hand_over_release(updater, update, release, temp, std::nullopt, recording());
  ASSERT_EQ(started.size(), 1u);
  const fs::path saved = path_from_utf8(started[0].program);
  // Two levels up from the file is temp: each release gets a folder of its own, named after
  // application and version.
  EXPECT_EQ(saved.parent_path().parent_path(), temp);
  EXPECT_TRUE(path_to_utf8(saved.parent_path().filename()).starts_with("TPN-1.4.0-updater-"));
  EXPECT_EQ(saved.filename(), "TPN-1.4.0-installer.exe");
  EXPECT_EQ(read_file(saved), "MZ\x90 setup program");
  // The client's arguments follow /ARGS so that they reach the restarted client. "a b" is quoted
  // to stay one argument, while --from needs no quotes.
  EXPECT_EQ(started[0].parameters, "/P /UPDATE /R /ARGS --from \"a b\"");
  EXPECT_EQ(tpn::shell::fake::calls(), std::vector<std::string>{"exit-app"});
  // The fake shell returns from exit_app; the real one does not.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().description, "the client did not end after starting the installer");
}

TEST_F(HandOver, WindowsInstallerPackageGoesToMsiexecWithTheQuotedPath) {
  // The kind is told by the leading bytes, not by a name. These select the .msi name and msiexec
  // under the given system root.
  const auto release = bytes_of("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1 package");
  (void)tpn::update::hand_over_release(updater, update, release, temp, "C:\\Windows", recording());
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].program, "C:\\Windows\\System32\\msiexec.exe");
  ASSERT_GE(started[0].arguments.size(), 2u);
  const std::string& quoted = started[0].arguments[1];
  // More than two characters, so there is a path between the quotes; the substr below then takes
  // off one at each end.
  ASSERT_TRUE(quoted.size() > 2 && quoted.front() == '"' && quoted.back() == '"') << quoted;
  const fs::path saved = path_from_utf8(quoted.substr(1, quoted.size() - 2));
  EXPECT_EQ(saved.filename(), "TPN-1.4.0-installer.msi");
  EXPECT_EQ(saved.parent_path().parent_path(), temp);
  EXPECT_TRUE(fs::exists(saved));
}

TEST_F(HandOver, FailedStartLeavesNothingBehindAndTheClientRunning) {
  const auto release = bytes_of("MZ setup");
  // The start reports an error, which must come back word for word.
  auto result = tpn::update::hand_over_release(updater, update, release, temp, std::nullopt,
                                               recording("ShellExecuteW failed with code 2"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().description, "ShellExecuteW failed with code 2");
  EXPECT_EQ(started.size(), 1u);
  // The folder made for this release is gone too, not just the file in it.
  EXPECT_EQ(entries(temp), 0u);
  // No "exit-app": the client ends only after the installer has started.
  EXPECT_TRUE(tpn::shell::fake::calls().empty());
}

// The bytes match neither kind of installer, so the check has to come before the folder is made.
TEST_F(HandOver, UnknownFileIsRefusedBeforeAnythingIsWrittenOrStarted) {
  auto result = tpn::update::hand_over_release(updater, update, bytes_of("#!/bin/sh\n"), temp,
                                               std::nullopt, recording());
  ASSERT_FALSE(result);
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(entries(temp), 0u);
  EXPECT_TRUE(tpn::shell::fake::calls().empty());
}

TEST(SystemRoot, ReadAsWideText) {
  // Read first and put back at the end, since the environment is shared by every test in this
  // process. If it was not set, the last call removes it again.
  const auto original = tpn::update::system_root();
  tpn::testing::set_env("SYSTEMROOT", "C:\\Wind\xc3\xb6ws");
  EXPECT_EQ(tpn::update::system_root(), "C:\\Wind\xc3\xb6ws");
  tpn::testing::set_env("SYSTEMROOT", std::nullopt);
  EXPECT_EQ(tpn::update::system_root(), std::nullopt);
  tpn::testing::set_env("SYSTEMROOT", original);
}

}  // namespace
