#include "shell/win32/geometry_store.h"

#include <shlobj.h>

#include "app/files.h"

namespace tpn::shell::win32 {

namespace {

constexpr wchar_t kMaximizeOnShow[] = L"tpn.maximize-on-show";

}  // namespace

int window_dpi(HWND window) {
  const UINT dpi = GetDpiForWindow(window);
  return dpi == 0 ? USER_DEFAULT_SCREEN_DPI : static_cast<int>(dpi);
}

SIZE outer_size_for(HWND window, int width, int height) {
  const int dpi = window_dpi(window);
  RECT r{0, 0, MulDiv(width, dpi, USER_DEFAULT_SCREEN_DPI),
         MulDiv(height, dpi, USER_DEFAULT_SCREEN_DPI)};
  AdjustWindowRectExForDpi(&r, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)),
                           static_cast<UINT>(dpi));
  return {r.right - r.left, r.bottom - r.top};
}

GeometryStore load_geometry_store_from(const std::filesystem::path& file) {
  GeometryStore store;
  store.file = file;
  store.saved = load_geometry_file(file);
  // Starting from a copy keeps the records of labels whose windows are not opened in this run.
  store.current = store.saved;
  return store;
}

GeometryStore load_geometry_store(std::string_view app_id) {
  std::filesystem::path folder;
  PWSTR roaming = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming)))
    folder = roaming;
  // The buffer must be freed even after a failed call; CoTaskMemFree ignores null. On failure
  // folder stays empty and the resulting path is relative.
  CoTaskMemFree(roaming);
  return load_geometry_store_from(folder / path_from_utf8(app_id) /
                                  path_from_utf8(kGeometryFileName));
}

std::vector<Rect> monitor_rects() {
  std::vector<Rect> out;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR, HDC, LPRECT r, LPARAM data) -> BOOL {
        // The enumeration finishes before EnumDisplayMonitors returns, so a pointer to the local
        // vector is enough.
        reinterpret_cast<std::vector<Rect>*>(data)->push_back(
            {r->left, r->top, r->right - r->left, r->bottom - r->top});
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

Geometry read_geometry(HWND window) {
  Geometry g;
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  GetWindowPlacement(window, &wp);
  // The normal rectangle is in work-area coordinates; move it to the screen's.
  RECT normal = wp.rcNormalPosition;
  if ((GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) == 0) {
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (GetMonitorInfoW(MonitorFromRect(&normal, MONITOR_DEFAULTTONEAREST), &mi))
      OffsetRect(&normal, mi.rcWork.left - mi.rcMonitor.left, mi.rcWork.top - mi.rcMonitor.top);
  }
  const SIZE frame = outer_size_for(window, 0, 0);
  const int dpi = window_dpi(window);
  g.x = normal.left;
  g.y = normal.top;
  g.width = MulDiv(normal.right - normal.left - frame.cx, USER_DEFAULT_SCREEN_DPI, dpi);
  g.height = MulDiv(normal.bottom - normal.top - frame.cy, USER_DEFAULT_SCREEN_DPI, dpi);
  g.maximized = IsZoomed(window) || GetPropW(window, kMaximizeOnShow) != nullptr;
  g.visible = IsWindowVisible(window) != FALSE;
  g.decorated = (GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
  g.fullscreen = false;
  return g;
}

void apply_restore_plan(HWND window, const RestorePlan& plan) {
  if (plan.record_current) return;
  if (!plan.decorated) {
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    SetWindowLongPtrW(window, GWL_STYLE, style & ~(WS_CAPTION | WS_THICKFRAME));
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  int x = 0, y = 0, w = 0, h = 0;
  if (plan.position) {
    x = plan.position->x;
    y = plan.position->y;
  } else {
    flags |= SWP_NOMOVE;
  }
  if (plan.width > 0 && plan.height > 0) {
    const SIZE outer = outer_size_for(window, plan.width, plan.height);
    w = outer.cx;
    h = outer.cy;
  } else {
    flags |= SWP_NOSIZE;
  }
  SetWindowPos(window, nullptr, x, y, w, h, flags);
  // Fullscreen is not offered by this window, so the flag has nothing to apply.
  if (plan.maximize) SetPropW(window, kMaximizeOnShow, reinterpret_cast<HANDLE>(1));
  if (plan.show_and_focus) {
    show_window(window);
    SetForegroundWindow(window);
    SetFocus(window);
  }
}

void show_window(HWND window) {
  // Removing the property returns its old value, so the pending maximise is used once and later
  // calls take the other branches.
  if (RemovePropW(window, kMaximizeOnShow) != nullptr) {
    ShowWindow(window, SW_SHOWMAXIMIZED);
  } else if (IsIconic(window)) {
    ShowWindow(window, SW_RESTORE);
  } else {
    ShowWindow(window, SW_SHOW);
  }
}

void attach_geometry(GeometryStore& store, const std::string& label, HWND window) {
  std::optional<Geometry> saved;
  if (auto it = store.saved.find(label); it != store.saved.end()) saved = it->second;
  const std::vector<Rect> monitors = monitor_rects();
  const RestorePlan plan = plan_restore(saved, monitors);
  if (plan.record_current) {
    store.current[label] = read_geometry(window);
    return;
  }
  apply_restore_plan(window, plan);
  store.current[label] = read_geometry(window);
}

void record_geometry(GeometryStore& store, const std::string& label, HWND window) {
  store.current[label] = read_geometry(window);
}

std::optional<std::string> save_geometry_store(const GeometryStore& store) {
  return save_geometry_file(store.file, store.current);
}

}  // namespace tpn::shell::win32
