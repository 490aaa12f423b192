// The client's in-page scripts and the builders that put values into them.
//
// The fixed scripts are the .js files beside this header, embedded unchanged at build time:
//   bridge_script()           the desktop bridge, the main window's initialisation script
//                             (document start, top-level frame only)
//   overlay_script()          inserts the loading overlay into the current page
//   overlay_removal_script()  removes the loading overlay, if any
//   download_toast.js         the download toast, a function of (ok, name, trigger)
//   frame_announcer_script()  tells the client, from every frame, where the navigations that
//                             frame starts will land (document start, all frames, in a script
//                             world of its own)
//   download_link_hook_script() tells the frame announcer of clicks on download links that are
//                             not in the document (document start, all frames, page world)
//   update_banner.js          the update banner, a function expression of (v, st, trigger)
//   whats_new.js              the what's-new panel, a function expression of (v, items, trigger)
//
// Every value put into a script is written as a JavaScript literal, never pasted raw:
//   mark_script(7)            -> "<removal> window.__tpnAppPage = 7;"
//   guarded_overlay_script(7) -> "if (window.__tpnAppPage === 7) { <overlay> }"
//   js_string("a\"b")         -> "\"a\\\"b\""
//   download_toast_script(true, "a.png", u) -> "<toast>(true,\"a.png\",\"<u>\");"
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tpn::webui {

std::string_view bridge_script();
std::string_view overlay_script();
std::string_view overlay_removal_script();
std::string_view frame_announcer_script();
std::string_view download_link_hook_script();

// The removal script followed by the page marker assignment for `n`: evaluated in a page that
// has just finished loading.
std::string mark_script(std::uint64_t n);

// The overlay script, run only while the page on screen still carries the marker `n`.
std::string guarded_overlay_script(std::uint64_t n);

// The download toast for a download that was saved as `name` (`ok`) or failed, its links
// pointing at `trigger`.
std::string download_toast_script(bool ok, std::string_view name, std::string_view trigger);

// The update banner for a version, a state ("hide", "downloading", "error", "ready") and the
// command URL its links follow.
std::string update_banner_script(std::string_view version, std::string_view state,
                                 std::string_view trigger);

// The what's-new panel for the running version, its list of changes and the acknowledgement URL.
std::string whats_new_script(std::string_view version, std::span<const std::string_view> items,
                             std::string_view trigger);

// `text` as a JSON string literal that is also safe to paste anywhere in a script, an HTML
// script element included: besides JSON's own escapes, U+2028 and U+2029 are written as \u2028
// and \u2029, "</" as "<\/" and the "<" of "<!--" as \u003C.
// Bytes that are not valid UTF-8 become U+FFFD.
std::string js_string(std::string_view text);

}  // namespace tpn::webui
