// Handing a verified release to the Windows installer, on the recording shell.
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
using tpn::testing::bytes_of;
using tpn::testing::read_file;

// Counts direct entries only, not what lies in subfolders. The folder must exist, or the iterator
// throws.
std::size_t entries(const fs::path& folder) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

struct HandOver : ::testing::Test {
  void SetUp() override {
    // The recorded calls and configured answers belong to the whole process, so what an earlier
    // test left there must be cleared first.
    tpn::shell::fake::reset();
    fs::create_directories(temp);
    updater.settings.app_name = "TPN";
    // The second argument holds a blank, so that missing quotes in the parameters would show.
    updater.settings.client_args = {"--from", "a b"};
    update.version = "1.4.0";
  }

  // The installer starts the shell was asked for. Both programs (the saved setup program and
  // msiexec) end in ".exe", and the parameters follow after one blank.
  struct Start {
    std::string program, parameters;
  };
  // Splits each recorded start at the first ".exe". For "start-installer
  // C:\Windows\System32\msiexec.exe /i ..." the prefix takes 16 characters, ".exe" is found at 43,
  // the program ends before 47 and the parameters begin at 48. A folder name containing ".exe"
  // would split the line too early.
  static std::vector<Start> started() {
    std::vector<Start> out;
    const std::string prefix = "start-installer ";
    for (const auto& call : tpn::shell::fake::calls()) {
      if (!call.starts_with(prefix)) continue;
      const std::size_t end = call.find(".exe", prefix.size());
      if (end == std::string::npos) {
        // Fails the test with the odd line but goes on, so the remaining starts are still
        // collected.
        ADD_FAILURE() << call;
        continue;
      }
      const std::size_t program_end = end + 4;
      // The length check matters for a start without parameters: substr from beyond the end of the
      // text would throw.
      out.push_back({call.substr(prefix.size(), program_end - prefix.size()),
                     program_end < call.size() ? call.substr(program_end + 1) : ""});
    }
    return out;
  }

  // Must stay declared before temp, which is built from it; members are initialised in the order
  // of their declaration.
  tpn::testing::TempDir dir;
  // A user folder with a name outside the ANSI code page's reach and a blank in it.
  const fs::path temp = dir / "J\xc3\xb6rg M\xc3\xbcller";
  tpn::selfupdate::Updater updater;
  tpn::Update update;
};

TEST_F(HandOver, SetupProgramIsSavedStartedWithItsPathAndTheClientEnds) {
  // The leading MZ marks a Windows program, and that decides the .exe name and the direct start.
  const auto release = bytes_of("MZ\x90 setup program");
  // No system root is passed, since the saved file is started itself and msiexec is not involved.
  auto result = tpn::update::hand_over_release(updater, update, release, temp, std::nullopt);
  const auto starts = started();
  ASSERT_EQ(starts.size(), 1u);
  const fs::path saved = path_from_utf8(starts[0].program);
  // Two levels up is the given folder: each saved file lies in an updater folder of its own.
  EXPECT_EQ(saved.parent_path().parent_path(), temp);
  EXPECT_TRUE(path_to_utf8(saved.parent_path().filename()).starts_with("TPN-1.4.0-updater-"));
  EXPECT_EQ(saved.filename(), "TPN-1.4.0-installer.exe");
  EXPECT_EQ(read_file(saved), "MZ\x90 setup program");
  // The client's own arguments come last, after /ARGS, and only the one with a blank is quoted.
  EXPECT_EQ(starts[0].parameters, "/P /UPDATE /R /ARGS --from \"a b\"");
  const auto calls = tpn::shell::fake::calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], "exit-app") << "the client ends after the start";
  // The fake shell returns from exit_app; the real one does not.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().description, "the client did not end after starting the installer");
}

TEST_F(HandOver, WindowsInstallerPackageGoesToMsiexecWithTheQuotedPath) {
  // These eight bytes open the compound file format that .msi packages use, so the release goes to
  // msiexec and not straight to a start.
  const auto release = bytes_of("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1 package");
  (void)tpn::update::hand_over_release(updater, update, release, temp, "C:\\Windows");
  const auto starts = started();
  ASSERT_EQ(starts.size(), 1u);
  // The path is built from the system root passed in, not looked up by bare name.
  EXPECT_EQ(starts[0].program, "C:\\Windows\\System32\\msiexec.exe");
  const std::string& params = starts[0].parameters;
  ASSERT_TRUE(params.starts_with("/i \"")) << params;
  // The opening /i and quote take four characters, so the path begins at index 4 and runs to the
  // next quote.
  const std::size_t close = params.find('"', 4);
  ASSERT_NE(close, std::string::npos) << params;
  const fs::path saved = path_from_utf8(params.substr(4, close - 4));
  EXPECT_EQ(saved.filename(), "TPN-1.4.0-installer.msi");
  EXPECT_EQ(saved.parent_path().parent_path(), temp);
  EXPECT_TRUE(fs::exists(saved));
}

TEST_F(HandOver, FailedStartLeavesNothingBehindAndTheClientRunning) {
  tpn::shell::fake::set_installer_start_failure("ShellExecuteW failed with code 2");
  auto result =
      tpn::update::hand_over_release(updater, update, bytes_of("MZ setup"), temp, std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().description, "ShellExecuteW failed with code 2");
  // The start was attempted, so the file had already been saved; the empty folder below therefore
  // shows a removal, including the updater folder around the file.
  EXPECT_EQ(started().size(), 1u);
  EXPECT_EQ(entries(temp), 0u);
  EXPECT_EQ(tpn::shell::fake::calls().size(), 1u) << "no exit after a failed start";
}

TEST_F(HandOver, UnknownFileIsRefusedBeforeAnythingIsWrittenOrStarted) {
  // A shell script begins with neither of the two accepted signatures.
  auto result =
      tpn::update::hand_over_release(updater, update, bytes_of("#!/bin/sh\n"), temp, std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_EQ(entries(temp), 0u);
  EXPECT_TRUE(tpn::shell::fake::calls().empty());
}

TEST(SystemRoot, ReadAsWideText) {
  // Kept so that the last line can restore the process's environment, or remove the variable if it
  // was not set. The checks between are EXPECTs, which let the test reach that line even when they
  // fail.
  const auto original = tpn::update::system_root();
  tpn::testing::set_env("SYSTEMROOT", "C:\\Wind\xc3\xb6ws");
  EXPECT_EQ(tpn::update::system_root(), "C:\\Wind\xc3\xb6ws");
  tpn::testing::set_env("SYSTEMROOT", std::nullopt);
  EXPECT_EQ(tpn::update::system_root(), std::nullopt);
  tpn::testing::set_env("SYSTEMROOT", original);
}

}  // namespace
