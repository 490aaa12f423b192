// The Windows services, run for real: the registry rows of the URL scheme and a link opened
// through them, the system opener, the installer hand-over, the version resource.
#include <windows.h>
// windows.h first: the shell's folder header relies on its types.
#include <shlobj.h>

#include <gtest/gtest.h>

#include "app/build_info.h"
#include "app/files.h"
#include "selfupdate/installer.h"
#include "shell/shell.h"
#include "shell/win32/installer_start.h"
#include "shell/win32/opener.h"
#include "shell/win32/process_start.h"
#include "shell/win32/text.h"
#include "tests/unit/support/test_env.h"
#include "tests/unit/win32/win32_support.h"
#include "window/permissions.h"
#include "window/scheme_registration.h"

namespace tpn::shell::win32 {
namespace {

using testing::helper_args;
using testing::helper_path;
using testing::TempDir;

// The scheme rows carry this identifier in their text, and the permissions test spells the same
// identifier out as a folder name, so a change here has to be made there too.
const std::string kAppId = "id.tirtapasarnusa.desktop";

// A copy of the helper program in a folder whose name needs UTF-16 and a quoted command line.
std::filesystem::path helper_copy(const TempDir& dir) {
  const std::filesystem::path folder = dir / "J\xC3\xB6rg's folder";
  std::filesystem::create_directories(folder);
  const std::filesystem::path copy = folder / L"helper copy.exe";
  // copy_file without options throws when the target exists, so a test can call this once per
  // TempDir.
  std::filesystem::copy_file(helper_path(), copy);
  return copy;
}

// Lists a key and everything below it as the text reg.exe prints. The full path under the system
// directory keeps the search path out of it. When the process could not be run the result is
// empty, so the searches in the caller fail instead of passing by accident.
std::string reg_query(const std::string& key) {
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  auto done =
      testing::run_process(std::filesystem::path(system) / L"reg.exe", {"query", key, "/s"});
  return done ? done->output : std::string();
}

TEST(SchemeRegistration, WritesTheFourRowsForTheRunningExecutable) {
  TempDir dir;
  const std::filesystem::path exe = helper_copy(dir);
  // The service returns a description on failure and nothing on success, so ASSERT_FALSE here
  // means that it worked.
  ASSERT_FALSE(scheme::register_scheme_for_user(exe, kAppId));

  const std::string out = reg_query("HKCU\\Software\\Classes\\tpn-app");
  // reg prints in the console code page; compare only what is ASCII and find the path's rows by
  // reading them back wide.
  EXPECT_NE(out.find("URL:" + kAppId + " protocol"), std::string::npos) << out;
  EXPECT_NE(out.find("URL Protocol"), std::string::npos) << out;
  EXPECT_NE(out.find("DefaultIcon"), std::string::npos) << out;
  EXPECT_NE(out.find("shell\\open\\command"), std::string::npos) << out;

  // Reads a key's default value, which is what the null value name selects. The size goes in as
  // bytes, 2048 for the 1024 characters, and RegGetValueW terminates the string itself. A failure
  // of any kind, a value too long for the buffer included, gives an empty string, which matches no
  // expected path.
  auto read = [](const wchar_t* key) {
    wchar_t value[1024];
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, key, nullptr, RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS)
      return std::wstring();
    return std::wstring(value);
  };
  // Both parts are quoted: the program because its path has spaces, and %1 so that the link the
  // shell puts there stays one argument. The icon row below has no quotes, only the path and the
  // index of the first icon.
  EXPECT_EQ(read(L"Software\\Classes\\tpn-app\\shell\\open\\command"),
            L"\"" + exe.wstring() + L"\" \"%1\"");
  EXPECT_EQ(read(L"Software\\Classes\\tpn-app\\DefaultIcon"), exe.wstring() + L",0");

  // Written again at every start: a moved executable takes the rows over.
  const std::filesystem::path moved = dir / "moved.exe";
  std::filesystem::copy_file(exe, moved);
  ASSERT_FALSE(scheme::register_scheme_for_user(moved, kAppId));
  EXPECT_EQ(read(L"Software\\Classes\\tpn-app\\DefaultIcon"), moved.wstring() + L",0");
}

TEST(SchemeRegistration, ALinkOpenedThroughTheSchemeStartsTheRegisteredProgram) {
  TempDir dir;
  const std::filesystem::path exe = helper_copy(dir);
  // The rows are built and written in two steps, unlike in the test above, because the same list
  // is needed again for the mirror.
  const auto rows = scheme::windows_registry_rows(path_to_utf8(exe), kAppId);
  ASSERT_FALSE(scheme::write_registry_rows(rows));
  // wine's shell looks up classes below HKLM only; Windows merges HKCU into HKCR. The test
  // mirrors the rows there in its own prefix.
  for (const auto& row : rows) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, widen(row.key).c_str(), 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring name = widen(row.value_name), value = widen(row.value);
    // An empty value name means the key's default value, passed as null. The size is in bytes and
    // counts the terminator: a value of 3 characters takes (3 + 1) * 2 = 8 bytes.
    RegSetValueExW(key, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  const std::filesystem::path out = dir / "args.json";
  // Set before the link is opened, because the started program takes its output path from the
  // environment it inherits.
  testing::set_env("TPN_HELPER_OUT", path_to_utf8(out));
  const std::string link = "tpn-app://auth?code=c0de&state=a%20b";
  ASSERT_FALSE(shell_open(link));
  // The helper writes to a .part file and renames it into place, so a file found under this name
  // is complete.
  auto args = helper_args(out);
  ASSERT_TRUE(args);
  // The link has to arrive as a single argument, with its ampersand kept and %20 not decoded.
  EXPECT_EQ(*args, std::vector<std::string>{link});
}

TEST(SystemOpener, OpensAProgramAndDescribesFailures) {
  TempDir dir;
  const std::filesystem::path exe = helper_copy(dir);
  const std::filesystem::path out = dir / "opened.json";
  testing::set_env("TPN_HELPER_OUT", path_to_utf8(out));
  ASSERT_FALSE(shell_open(path_to_utf8(exe)));
  auto args = helper_args(out);
  ASSERT_TRUE(args);
  // The helper leaves its own name out of the array, so a program opened without arguments reports
  // an empty one.
  EXPECT_TRUE(args->empty());

  // Code 2 is the system's "file not found". The opener reports it by number, while the installer
  // start below has its own wording for the same code.
  auto missing = shell_open(path_to_utf8(dir / "no such file.txt"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, "ShellExecuteW failed with code 2");
  EXPECT_TRUE(show_selected_in_folder(path_to_utf8(dir / "gone.zip")));
}

TEST(InstallerHandOver, StartsTheSavedInstallerWithItsCommandLine) {
  TempDir dir;
  const std::filesystem::path installer = helper_copy(dir);
  const std::filesystem::path out = dir / "installer.json";
  testing::set_env("TPN_HELPER_OUT", path_to_utf8(out));
  // Each argument strains the quoting in its own way: a space, inner quotes, a trailing backslash
  // that would escape a closing quote, and letters outside ASCII.
  const std::vector<std::string> client_args = {"tpn-app://auth?code=x y", "say \"hi\"",
                                                "C:\\dir\\", "\xC3\xA9t\xC3\xA9"};
  const auto command =
      selfupdate::installer_command(selfupdate::ReleaseKind::kNsis, InstallerMode::kPassive,
                                    path_to_utf8(installer), client_args, std::nullopt);
  ASSERT_FALSE(shell::start_installer(command.program, command.parameters));
  auto args = helper_args(out);
  ASSERT_TRUE(args);
  // The order counts, since whole lists are compared: the installer's own switches come first, and
  // everything after /ARGS belongs to the client.
  std::vector<std::string> expected = {"/P", "/UPDATE", "/R", "/ARGS"};
  expected.insert(expected.end(), client_args.begin(), client_args.end());
  EXPECT_EQ(*args, expected);

  auto error = shell::start_installer(path_to_utf8(dir / "gone.exe"), command.parameters);
  ASSERT_TRUE(error) << "a failed start is described";
  EXPECT_EQ(*error, "the installer file was not found");
}

TEST(ShellStartFailures, ShellExecuteCodes) {
  struct Case {
    std::intptr_t code;
    const char* text;
  };
  // Several codes share one text, such as 28, 29 and 30. A code without a text of its own falls
  // back to the number, and a negative one keeps its sign.
  const Case cases[] = {
      {0, "the system is out of memory or resources"},
      {8, "the system is out of memory or resources"},
      {26, "a sharing violation occurred"},
      {31, "no application is associated with the installer"},
      {28, "the DDE transaction failed"},
      {29, "the DDE transaction failed"},
      {30, "the DDE transaction failed"},
      {32, "the specified DLL was not found"},
      {2, "ShellExecuteW failed with code 2"},
      {5, "ShellExecuteW failed with code 5"},
      {-1, "ShellExecuteW failed with code -1"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell_execute_failure(c.code), c.text) << c.code;
  // ShellExecuteW reports success with a value above 32, so 32 is the last failure and 33 the
  // first success.
  EXPECT_EQ(shell_execute_failure(33), std::nullopt);
  EXPECT_EQ(shell_execute_failure(42), std::nullopt);
}

TEST(ShellStartFailures, InstallerStartCodes) {
  struct Case {
    std::intptr_t code;
    const char* text;
  };
  // The same codes read differently for an installer: 2, 3, 5 and 11 get their own texts, 26 keeps
  // the general one, and 27 falls back to the number.
  const Case cases[] = {
      {2, "the installer file was not found"}, {3, "the installer's folder was not found"},
      {5, "the user refused elevation"},       {11, "the installer is not a valid program"},
      {26, "a sharing violation occurred"},    {27, "ShellExecuteW failed with code 27"},
  };
  for (const auto& c : cases) EXPECT_EQ(installer_start_failure(c.code), c.text) << c.code;
  EXPECT_EQ(installer_start_failure(42), std::nullopt);
}

TEST(ProcessStart, EveryArgumentArrivesAsItWasAndAMissingProgramIsDescribed) {
  TempDir dir;
  const std::filesystem::path program = helper_copy(dir);
  const std::filesystem::path out = dir / "relaunched.json";
  testing::set_env("TPN_HELPER_OUT", path_to_utf8(out));
  // The empty argument is here because it vanishes from a command line unless it is written as a
  // pair of quotes.
  const std::vector<std::string> args = {"tpn-app://auth?code=x y", "say \"hi\"", "C:\\dir\\", "",
                                         "\xC3\xA9t\xC3\xA9 J\xC3\xB6rg"};
  ASSERT_EQ(start_process(path_to_utf8(program), args), std::nullopt);
  EXPECT_EQ(helper_args(out), args);

  auto missing = start_process(path_to_utf8(dir / "gone.exe"), {});
  ASSERT_TRUE(missing);
  // Only the start of the message is compared.
  EXPECT_TRUE(missing->starts_with("cannot start ")) << *missing;
}

TEST(PermissionAnswers, AreKeptInTheRoamingApplicationData) {
  PWSTR roaming = nullptr;
  ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming)));
  const std::filesystem::path expected =
      std::filesystem::path(roaming) / L"id.tirtapasarnusa.desktop" / L"permissions.json";
  // The path above already holds its own copy of the string, so the shell's buffer can be freed
  // before the comparison.
  CoTaskMemFree(roaming);
  EXPECT_EQ(permissions::answers_file(kAppId), expected);
}

TEST(ProgramIcon, IsInTheResourcesAtTheSizesWindowsShows) {
  for (int size : {16, 32, 48, 256}) {
    // The null module name means the running test executable, so the icon is looked up in its own
    // resources.
    auto* icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1),
                                               IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    ASSERT_NE(icon, nullptr) << size;
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, size);
    // GetIconInfo creates both bitmaps for the caller, so they are deleted separately from the
    // icon, on every pass of the loop.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
}

TEST(VersionResource, CarriesTheProjectVersionAndNames) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(self, &ignored);
  // A size of 0 means that no version information could be found, and the test stops before using
  // an empty block.
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(self, 0, size, block.data()));
  // VerQueryValueW hands out pointers into the block, here and in the lambda below, so the block
  // must stay alive and unchanged while they are used.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  // Two 16-bit numbers share each DWORD, the first in the high half. Version 1.2.3 would give
  // 0x00010002 here and 0x00030000 for the low part, whose last number is expected to be 0.
  const DWORD ms = (DWORD{TPN_VERSION_MAJOR} << 16) | TPN_VERSION_MINOR;
  EXPECT_EQ(fixed->dwFileVersionMS, ms);
  EXPECT_EQ(fixed->dwFileVersionLS, DWORD{TPN_VERSION_PATCH} << 16);
  EXPECT_EQ(fixed->dwProductVersionMS, ms);
  // Looks a string up in the table for language 0409 and code page 04B0, both in hexadecimal. A
  // name that is not there gives an empty string, so the comparison fails without a null pointer
  // being read.
  auto text = [&](const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT n = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &n))
      return std::string();
    return narrow(value);
  };
  EXPECT_EQ(text(L"ProductName"), "TPN");
  EXPECT_EQ(text(L"FileDescription"), "TPN");
  EXPECT_EQ(text(L"CompanyName"), "PT Tirta Pasar Nusa");
  EXPECT_EQ(text(L"FileVersion"), TPN_VERSION);
  EXPECT_EQ(text(L"ProductVersion"), TPN_VERSION);
}

}  // namespace
}  // namespace tpn::shell::win32
