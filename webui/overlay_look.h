// The loading overlay's look as overlay.js draws it, for the native stand-in that draws the same
// layer while a page cannot run scripts (shell/gtk/loading_cover). A unit test reads overlay.js
// and fails when a value here and there differ: change both together.
#pragma once

#include <string_view>

namespace tpn::webui::overlay_look {

inline constexpr std::string_view kId = "tpn-app-loading";
// The dimmed layer over the page.
inline constexpr std::string_view kLayerBackground = "rgba(5,8,15,.35)";
// It fades in after kDelayMs, over kFadeMs.
inline constexpr int kDelayMs = 120;
inline constexpr int kFadeMs = 150;
// The box with the word.
inline constexpr std::string_view kBoxBackground = "rgba(11,17,29,.88)";
inline constexpr std::string_view kColor = "#e8eef8";
inline constexpr std::string_view kFontWeight = "700";
inline constexpr std::string_view kFontSize = "17px";
inline constexpr std::string_view kPadding = "14px 28px";
inline constexpr std::string_view kBorderRadius = "14px";
inline constexpr std::string_view kBoxShadow = "0 18px 40px -16px rgba(0,0,0,.6)";

}  // namespace tpn::webui::overlay_look
