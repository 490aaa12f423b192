// Engine workaround: a native stand-in for the in-page loading overlay while the next page
// loads.
//
// Seen on WebKitGTK 2.50.6 (Debian 12, GTK 3.24.38). From the moment the main frame starts
// loading a page (load-changed STARTED) until the next page is committed and drawn, the web view
// draws nothing more of the page being left and runs no animation frame in it. The overlay the
// client puts into that page (element id "tpn-app-loading") is therefore never seen, however
// long the next page takes.
//
// While such a load is under way, the shell asks the page, 120 ms after a script it evaluates
// (the overlay's clear time), whether it holds the overlay and, if so, shows a native stand-in
// with the same word above the web view, fading in over 150 ms as the overlay does (no blur).
// A page change quicker than that neither asks the page nor shows a layer above the web view.
// It goes when the page no longer holds the overlay (asked again every half second while shown),
// or when the load is committed, fails or finishes.
//
// Remove this namespace (and the calls to it in window.cc and web_view.cc) when the engine the
// client ships with draws the page being left until the next one commits: a page that adds the
// overlay right after a link click must show it under Xvfb without the stand-in.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/gtk/internal.h"

namespace tpn::shell::workaround::loading_cover {

// Makes the stand-in for `w` (hidden), to be placed in an overlay above its web view.
GtkWidget* make(Window& w);

// Follows the main frame's loads: a started load is the next page; a committed or finished one
// hides the stand-in.
void on_load(Window& w, WebKitLoadEvent event);

// Hides the stand-in and stops its timers.
void hide(Window& w);

// After a script was evaluated in `w`: while the stand-in shows, asks the page at once whether
// it still holds the overlay; while the next page loads, asks once the overlay's clear time has
// passed. Shows or hides the stand-in to match.
void after_script(Window& w);

}  // namespace tpn::shell::workaround::loading_cover
