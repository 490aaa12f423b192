// The main window: its fixed attributes and handlers, and the bring-forward operation.
#pragma once

#include "app/app.h"
#include "shell/shell.h"

namespace tpn::window {

inline constexpr int kInnerWidth = 1360;
inline constexpr int kInnerHeight = 860;
inline constexpr int kMinInnerWidth = 960;
inline constexpr int kMinInnerHeight = 600;

// The description the setup step creates the main window from.
shell::WindowSpec main_window_spec(const App& app);

// Unminimises, shows and focuses the main window; each step is tried, failures are ignored.
void bring_forward();

}  // namespace tpn::window
