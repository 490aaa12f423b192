#include "window/main_window.h"

namespace tpn::window {

shell::WindowSpec main_window_spec(const App& app) {
  (void)app;
  shell::WindowSpec spec;
  spec.label = kMainWindowLabel;
  spec.url = kLoginPageUrl;
  spec.title = kWindowTitle;
  spec.width = kInnerWidth;
  spec.height = kInnerHeight;
  spec.min_width = kMinInnerWidth;
  spec.min_height = kMinInnerHeight;
  spec.centered = true;
  spec.visible = false;
  return spec;
}

void bring_forward() {
  shell::unminimize(kMainWindowLabel);
  shell::show(kMainWindowLabel);
  shell::focus(kMainWindowLabel);
}

}  // namespace tpn::window
