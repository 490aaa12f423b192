// Page lifecycle: the page counter, the page-load handler that marks every finished page, and
// the two overlay tasks that the navigation policy starts.
#pragma once

#include <cstdint>
#include <string>

#include "app/app.h"
#include "shell/shell.h"

namespace tpn::window {

// The counter's current value, read atomically.
std::uint64_t read_page_counter(const App& app);

// The main window's page-load handler (event-loop thread). On a finished load: raises the
// counter, marks the page (removing any overlay it still shows), refreshes the update banner
// and offers the what's-new panel on service pages.
void on_page_load(const App& app, const std::string& url, shell::LoadEvent event);

// Tasks on the runtime: raise the overlay over the page that still carries marker `n`, or take
// the overlay away. Both do nothing when there is no main window.
void start_show_overlay(const App& app, std::uint64_t n);
void start_remove_overlay(const App& app);

}  // namespace tpn::window
