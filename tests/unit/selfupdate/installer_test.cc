/*
 * Covers the way from downloaded bytes to the command that starts an installer. detect_kind judges
 * the leading bytes, save_installer writes the installer, taken out of a zip archive if need be,
 * into a new folder, and installer_command builds the program name and arguments for a kind and
 * mode. prepare_handover joins the saving and the command building. The installers are short
 * made-up strings with the right first bytes and nothing is run, so the Windows command lines can
 * be checked on other systems too.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include "app/files.h"
#include "selfupdate/installer.h"
#include "selfupdate/updater.h"
#include "tests/unit/selfupdate/minisign_keys.h"

namespace {

using namespace tpn::selfupdate;
using tpn::InstallerMode;
using tpn::Update;
using tpn::test::bytes_of;
using tpn::test::TempDir;

// All eight leading bytes count: the kind test cuts this to seven and expects kUnknown.
const std::string kMsi = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "msi body";
const std::string kExe = "MZ\x90\x00setup body";

// A zip archive with the given (name, content) entries; content "/" makes a folder.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  TempDir dir;
  auto path = dir.path / "a.zip";
  int err = 0;
  zip_t* z = zip_open(tpn::path_to_utf8(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  EXPECT_NE(z, nullptr);
  for (const auto& [name, content] : entries) {
    if (content == "/") {
      zip_dir_add(z, name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    // The final 1 passed to zip_source_buffer hands the buffer to libzip, which releases it with
    // free, so it must come from malloc. It has to stay valid until zip_close, which is when
    // libzip reads it and writes the archive. The extra byte keeps the request above zero for
    // empty content.
    void* copy = malloc(content.size() + 1);
    memcpy(copy, content.data(), content.size());
    zip_source_t* src = zip_source_buffer(z, copy, content.size(), 1);
    EXPECT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8), 0);
  }
  EXPECT_EQ(zip_close(z), 0);
  return tpn::test::read_file(path);
}

TEST(Installer, KindFromFirstBytes) {
  struct Case {
    std::string bytes;
    ReleaseKind kind;
  };
  // Two bytes decide for "MZ", and case matters, as "mz" is unknown. "PK" alone is not enough: the
  // next two bytes must be 03 04, 05 06 or 07 08, while 01 02 is refused.
  const Case cases[] = {
      {kExe, ReleaseKind::kNsis},
      {"MZ", ReleaseKind::kNsis},
      {kMsi, ReleaseKind::kMsi},
      {kMsi.substr(0, 7), ReleaseKind::kUnknown},
      {std::string("PK\x03\x04", 4), ReleaseKind::kZip},
      {std::string("PK\x05\x06", 4), ReleaseKind::kZip},
      {std::string("PK\x07\x08", 4), ReleaseKind::kZip},
      {std::string("PK\x01\x02", 4), ReleaseKind::kUnknown},
      {"PK", ReleaseKind::kUnknown},
      {"M", ReleaseKind::kUnknown},
      {"", ReleaseKind::kUnknown},
      {"mz", ReleaseKind::kUnknown},
      {"!<arch>\ndebian-binary", ReleaseKind::kUnknown},
      {"#!/bin/sh\n", ReleaseKind::kUnknown},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_kind(bytes_of(c.bytes)), c.kind) << c.bytes;
}

TEST(Installer, SavedIntoAFreshUpdaterFolder) {
  TempDir tmp;
  struct Case {
    std::string bytes;
    ReleaseKind kind;
    std::string name;
    std::string content;
  };
  // The kind expected for an archive is that of the installer inside it, not kZip. "TPN.MSI" is
  // found although its ending is in capitals, and the readme and the folder are passed over.
  const Case cases[] = {
      {kExe, ReleaseKind::kNsis, "TPN-1.4.0-installer.exe", kExe},
      {kMsi, ReleaseKind::kMsi, "TPN-1.4.0-installer.msi", kMsi},
      {make_zip({{"TPN_1.4.0_x64-setup.exe", kExe}}), ReleaseKind::kNsis, "TPN-1.4.0-installer.exe",
       kExe},
      {make_zip({{"readme.txt", "hi"}, {"pkg/", "/"}, {"pkg/TPN.MSI", kMsi}}), ReleaseKind::kMsi,
       "TPN-1.4.0-installer.msi", kMsi},
      // A name inside the archive never becomes a path.
      {make_zip({{"../../evil.exe", kExe}}), ReleaseKind::kNsis, "TPN-1.4.0-installer.exe", kExe},
  };
  std::set<std::filesystem::path> folders;
  for (const auto& c : cases) {
    auto saved = save_installer(bytes_of(c.bytes), "TPN", "1.4.0", tmp.path, 1 << 20);
    ASSERT_TRUE(saved) << saved.error().description;
    EXPECT_EQ(saved->kind, c.kind);
    EXPECT_EQ(saved->folder.parent_path(), tmp.path);
    std::string folder = tpn::path_to_utf8(saved->folder.filename());
    EXPECT_TRUE(folder.starts_with("TPN-1.4.0-updater-")) << folder;
    EXPECT_GT(folder.size(), std::string("TPN-1.4.0-updater-").size());
    EXPECT_EQ(saved->file, saved->folder / c.name);
    EXPECT_EQ(tpn::test::read_file(saved->file), c.content);
    // Only the installer is written.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(saved->folder),
                            std::filesystem::directory_iterator()),
              1);
    folders.insert(saved->folder);
  }
  // A set drops duplicates, so equal sizes mean that five saves of the same version made five
  // different folders.
  EXPECT_EQ(folders.size(), std::size(cases));
  // Joined to the saved folder, "../../evil.exe" would climb out of that folder and then out of
  // tmp.path, which is the place checked here.
  EXPECT_FALSE(std::filesystem::exists(tmp.path / ".." / "evil.exe"));
}

TEST(Installer, RefusedBeforeAnythingIsWritten) {
  TempDir tmp;
  struct Case {
    std::string bytes;
    std::string error;
  };
  // The error tells how far an input got: unknown first bytes, an archive that cannot be opened,
  // no installer or two, an entry whose content does not match its ending, or one above the 1000
  // bytes allowed below.
  const Case cases[] = {
      {"#!/bin/sh\necho hi\n", "of no known installer kind"},
      {"", "of no known installer kind"},
      {make_zip({{"a.txt", "x"}}), "holds no installer"},
      {std::string("PK\x05\x06", 4) + std::string(18, '\0'),
       "holds no installer"},  // empty archive
      {make_zip({{"a.exe", kExe}, {"b.msi", kMsi}}), "more than one installer"},
      {make_zip({{"a.exe", "not a program"}}), "is not a setup program"},
      {make_zip({{"a.msi", kExe}}), "is not a Windows Installer package"},
      {make_zip({{"a.exe", kExe + std::string(2000, 'z')}}), "larger than the limit of 1000"},
      {std::string("PK\x03\x04", 4) + "garbage", "not a readable zip archive"},
  };
  for (const auto& c : cases) {
    auto saved = save_installer(bytes_of(c.bytes), "TPN", "1.4.0", tmp.path, 1000);
    ASSERT_FALSE(saved) << c.error;
    EXPECT_NE(saved.error().description.find(c.error), std::string::npos)
        << saved.error().description;
  }
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path));
}

TEST(Installer, PassiveCommandLines) {
  const std::vector<std::string> args = {"tpn-app://auth?code=1", "two words"};
  auto nsis = installer_command(ReleaseKind::kNsis, InstallerMode::kPassive,
                                "C:\\Temp\\TPN-1.4.0-updater-ab12\\TPN-1.4.0-installer.exe", args,
                                "C:\\Windows");
  EXPECT_EQ(nsis.program, "C:\\Temp\\TPN-1.4.0-updater-ab12\\TPN-1.4.0-installer.exe");
  EXPECT_EQ(nsis.arguments, (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS",
                                                      "tpn-app://auth?code=1", "\"two words\""}));
  EXPECT_EQ(nsis.parameters, "/P /UPDATE /R /ARGS tpn-app://auth?code=1 \"two words\"");

  auto msi = installer_command(ReleaseKind::kMsi, InstallerMode::kPassive,
                               "C:\\My Temp\\TPN-1.4.0-installer.msi", args, "C:\\Windows");
  EXPECT_EQ(msi.program, "C:\\Windows\\System32\\msiexec.exe");
  // All client arguments go into one property value. They are quoted where needed and joined, then
  // each inner quote is doubled and the whole is wrapped in quotes, so the text ends with two
  // quotes from "two words" and one that closes the value.
  EXPECT_EQ(msi.arguments, (std::vector<std::string>{
                               "/i", "\"C:\\My Temp\\TPN-1.4.0-installer.msi\"", "/passive",
                               "/promptrestart", "AUTOLAUNCHAPP=True",
                               "LAUNCHAPPARGS=\"tpn-app://auth?code=1 \"\"two words\"\"\""}));
  EXPECT_EQ(msi.parameters,
            "/i \"C:\\My Temp\\TPN-1.4.0-installer.msi\" /passive /promptrestart "
            "AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"tpn-app://auth?code=1 \"\"two words\"\"\"");

  // Without a Windows folder the bare program name is used. A path without spaces stays unquoted,
  // and an empty argument list still yields an empty LAUNCHAPPARGS.
  auto no_root = installer_command(ReleaseKind::kMsi, InstallerMode::kPassive, "C:\\t\\x.msi", {},
                                   std::nullopt);
  EXPECT_EQ(no_root.program, "msiexec.exe");
  EXPECT_EQ(no_root.parameters,
            "/i C:\\t\\x.msi /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"");
  auto bare = installer_command(ReleaseKind::kNsis, InstallerMode::kPassive, "x.exe", {}, {});
  EXPECT_EQ(bare.parameters, "/P /UPDATE /R /ARGS");
}

TEST(Installer, OtherModesChangeOnlyTheModeArgument) {
  auto mode_args = [](ReleaseKind kind, InstallerMode mode) {
    return installer_command(kind, mode, "x", {}, std::nullopt).parameters;
  };
  // For NSIS the basic mode is the absence of a switch, whereas for MSI it has its own, /qb+.
  EXPECT_EQ(mode_args(ReleaseKind::kNsis, InstallerMode::kBasicUi), "/UPDATE /R /ARGS");
  EXPECT_EQ(mode_args(ReleaseKind::kNsis, InstallerMode::kQuiet), "/S /UPDATE /R /ARGS");
  EXPECT_EQ(mode_args(ReleaseKind::kMsi, InstallerMode::kBasicUi),
            "/i x /qb+ /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"");
  EXPECT_EQ(mode_args(ReleaseKind::kMsi, InstallerMode::kQuiet),
            "/i x /quiet /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"");
}

TEST(Installer, HandoverSavesAndBuildsTheCommand) {
  TempDir tmp;
  Updater u;
  u.settings.app_name = "TPN";
  u.settings.client_args = {"tpn-app://auth?code=a b"};
  Update up;
  up.version = "1.4.0";
  auto msi =
      prepare_handover(u, up, bytes_of(make_zip({{"TPN.msi", kMsi}})), tmp.path, "C:\\Windows");
  ASSERT_TRUE(msi) << msi.error().description;
  EXPECT_EQ(tpn::test::read_file(msi->saved.file), kMsi);
  EXPECT_EQ(msi->command.program, "C:\\Windows\\System32\\msiexec.exe");
  // This equality needs a temporary path without spaces; one with a space would be quoted in the
  // arguments, as in PassiveCommandLines.
  EXPECT_EQ(msi->command.arguments[1], tpn::path_to_utf8(msi->saved.file));
  // The space makes the argument quoted, that quote is doubled, and the property value adds its
  // own: 2 + 1 = 3 quotes at each end.
  EXPECT_EQ(msi->command.arguments.back(), "LAUNCHAPPARGS=\"\"\"tpn-app://auth?code=a b\"\"\"");

  u.settings.installer_mode = InstallerMode::kQuiet;
  auto exe = prepare_handover(u, up, bytes_of(kExe), tmp.path, std::nullopt);
  ASSERT_TRUE(exe);
  EXPECT_EQ(exe->command.program, tpn::path_to_utf8(exe->saved.file));
  EXPECT_EQ(exe->command.parameters, "/S /UPDATE /R /ARGS \"tpn-app://auth?code=a b\"");

  auto refused = prepare_handover(u, up, bytes_of("%PDF-1.7"), tmp.path, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().description.find("no known installer kind"), std::string::npos);
}

}  // namespace
