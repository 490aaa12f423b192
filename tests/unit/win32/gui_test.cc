// The Windows services that need a display: the window-geometry store, the native dialog, and
// the shell's dialog, exit and relaunch in a program on the stand-in shell.
#include <windows.h>
// windows.h first: the common controls header relies on its types.
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "shell/win32/dialog.h"
#include "shell/win32/geometry_store.h"
#include "shell/win32/text.h"
#include "tests/unit/support/test_env.h"
#include "tests/unit/win32/win32_support.h"

namespace tpn::shell::win32 {
namespace {

HWND make_window() {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TpnGeometryTest";
    return RegisterClassW(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return CreateWindowExW(0, L"TpnGeometryTest", L"geometry", WS_OVERLAPPEDWINDOW, 50, 60, 640, 480,
                         nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

TEST(GeometryStore, RemembersTheWindowAcrossRuns) {
  testing::TempDir dir;
  const auto file = dir / "id.test\\.window-state.json";
  const std::vector<Rect> monitors = monitor_rects();
  ASSERT_FALSE(monitors.empty());
  const Rect& m = monitors.front();

  // First run: nothing saved; the window is recorded as it is and stays hidden.
  GeometryStore first = load_geometry_store_from(file);
  HWND a = make_window();
  attach_geometry(first, "main", a);
  EXPECT_FALSE(IsWindowVisible(a));
  ShowWindow(a, SW_SHOWNORMAL);
  SetWindowPos(a, nullptr, m.x + 30, m.y + 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  RECT client{0, 0, 500, 300};
  AdjustWindowRectEx(&client, WS_OVERLAPPEDWINDOW, FALSE, 0);
  SetWindowPos(a, nullptr, 0, 0, client.right - client.left, client.bottom - client.top,
               SWP_NOMOVE | SWP_NOZORDER);
  record_geometry(first, "main", a);
  DestroyWindow(a);
  ASSERT_FALSE(save_geometry_store(first));

  // Next run: position, size and visibility come back.
  GeometryStore second = load_geometry_store_from(file);
  ASSERT_EQ(second.saved.count("main"), 1u);
  HWND b = make_window();
  attach_geometry(second, "main", b);
  const Geometry g = read_geometry(b);
  EXPECT_EQ(g.x, m.x + 30);
  EXPECT_EQ(g.y, m.y + 40);
  EXPECT_EQ(g.width, 500);
  EXPECT_EQ(g.height, 300);
  EXPECT_TRUE(g.visible);
  EXPECT_FALSE(g.maximized);
  DestroyWindow(b);
}

TEST(GeometryStore, KeepsTheSizeButNotAPositionOffEveryMonitor) {
  const std::vector<Rect> monitors = monitor_rects();
  Geometry off;
  off.x = -50000;
  off.y = -50000;
  off.width = 420;
  off.height = 310;
  off.visible = false;
  HWND w = make_window();
  RECT before{};
  GetWindowRect(w, &before);
  apply_restore_plan(w, plan_restore(off, monitors));
  const Geometry g = read_geometry(w);
  EXPECT_EQ(g.x, before.left);
  EXPECT_EQ(g.y, before.top);
  EXPECT_EQ(g.width, 420);
  EXPECT_EQ(g.height, 310);
  EXPECT_FALSE(IsWindowVisible(w));
  DestroyWindow(w);
}

TEST(GeometryStore, AMaximisedRecordComesBackMaximisedWithItsNormalRectangle) {
  const std::vector<Rect> monitors = monitor_rects();
  const Rect& m = monitors.front();
  Geometry saved;
  saved.x = m.x + 10;
  saved.y = m.y + 20;
  saved.width = 400;
  saved.height = 300;
  saved.maximized = true;
  saved.visible = true;
  HWND w = make_window();
  apply_restore_plan(w, plan_restore(saved, monitors));
  EXPECT_TRUE(IsZoomed(w));
  const Geometry g = read_geometry(w);
  EXPECT_TRUE(g.maximized);
  EXPECT_EQ(g.x, saved.x);
  EXPECT_EQ(g.width, 400);
  DestroyWindow(w);
}

TEST(NativeDialog, ReturnsTheIndexOfTheButtonPressed) {
  const std::wstring title = L"TPN dialog test " + std::to_wstring(GetCurrentProcessId());
  std::atomic<bool> returned = false;
  std::thread clicker([&] {
    // The window has its title before its buttons exist; it is shown once they do. A dialog
    // that could not be shown at all ends the wait too, instead of leaving ask() to hang.
    HWND dialog = nullptr;
    testing::wait_until([&] {
      dialog = FindWindowW(nullptr, title.c_str());
      return returned || (dialog != nullptr && IsWindowVisible(dialog));
    });
    if (dialog != nullptr) SendMessageW(dialog, TDM_CLICK_BUTTON, kFirstDialogButtonId + 1, 0);
  });
  const auto answer =
      ask(nullptr, {narrow(title), "Versi baru tersedia.", {"Update sekarang", "Nanti"}});
  returned = true;
  clicker.join();
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, 1);
}

// Runs the driver program (shell_driver.cc) with a scenario, under an application identifier
// of its own whose data folder goes when the object does.
struct Driver {
  Driver() {
    testing::set_env("TPN_DRIVER_APP_ID", app_id);
    const wchar_t* roaming = _wgetenv(L"APPDATA");
    if (roaming != nullptr)
      geometry = std::filesystem::path(roaming) / app_id / L".window-state.json";
  }
  ~Driver() {
    std::error_code ec;
    if (!geometry.empty()) std::filesystem::remove_all(geometry.parent_path(), ec);
  }
  std::optional<testing::Finished> run(const std::string& scenario,
                                       const std::vector<std::string>& args = {}) {
    testing::set_env("TPN_DRIVER_SCENARIO", scenario);
    return testing::run_process(testing::helper_path().parent_path() / L"win32_shell_driver.exe",
                                args);
  }
  std::string saved_geometry() const {
    std::ifstream in(geometry, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  const std::string app_id = "id.tpn.driver." + std::to_string(GetCurrentProcessId());
  std::filesystem::path geometry;
};

TEST(StubShell, DialogAnswersTrueOnlyForItsConfirmButton) {
  Driver driver;
  const struct {
    const char* scenario;
    DWORD status;  // 10: true, 11: false
  } cases[] = {{"dialog-confirm", 10}, {"dialog-close", 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    auto done = driver.run(c.scenario);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, c.status);
  }
}

TEST(StubShell, ExitFromAnotherThreadEndsWithZeroAndWritesTheGeometry) {
  Driver driver;
  ASSERT_FALSE(driver.geometry.empty());
  auto done = driver.run("exit");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->status, 0u);
  EXPECT_NE(driver.saved_geometry().find("\"main\""), std::string::npos) << driver.saved_geometry();
}

TEST(StubShell, RelaunchStartsTheProgramWithTheSameArgumentsAndEnds) {
  Driver driver;
  testing::TempDir dir;
  const std::filesystem::path out = dir / "relaunched.json";
  testing::set_env("TPN_HELPER_OUT", path_to_utf8(out));
  testing::set_env("TPN_DRIVER_TARGET", path_to_utf8(testing::helper_path()));
  const std::vector<std::string> args = {"tpn-app://auth?code=x y", "say \"hi\"",
                                         "\xC3\xA9t\xC3\xA9 J\xC3\xB6rg"};
  auto done = driver.run("relaunch", args);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->status, 0u);
  EXPECT_EQ(testing::helper_args(out), args);
  EXPECT_NE(driver.saved_geometry().find("\"main\""), std::string::npos);

  // A program that cannot start: the failure comes back and the client stays the instance.
  testing::set_env("TPN_DRIVER_TARGET", path_to_utf8(dir / "gone.exe"));
  auto failed = driver.run("relaunch-fails");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 12u);
}

TEST(StubShell, ASecondStartThatArrivesAsTheLastWindowGoesIsRefused) {
  Driver driver;
  auto done = driver.run("late-second-start");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->status, 14u) << "taken by an instance whose window was gone";
}

}  // namespace
}  // namespace tpn::shell::win32
