// What makes a window of the Linux shell behave like a desktop application, attached to a
// window and its web view once, when they are created. Each piece keeps its own state on the
// web view (g_object_set_data), so it needs nothing from the shell's own records.
//
//   window_icon.cc    the application icon as the window's icon, the program's WM_CLASS
//   keys.cc           reload, back/forward, zoom, find, print from keys, mouse buttons, wheel
//   find_bar.cc       the find bar over the page
//   permissions.cc    the pages' permission requests, with the native prompt
//   notifications.cc  the pages' notifications, through the desktop's notification service
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/shell.h"

namespace tpn::shell::desktop {

// Before the first window: names the program after the application identifier, so every
// window's WM_CLASS matches the launcher entry's StartupWMClass, and makes the application icon
// the default icon of every window.
void init_program(const RunOptions& options);

// The window's icon, from the options' icon images.
void set_window_icon(GtkWindow* window, const RunOptions& options);

// Developer tools (the web inspector) only when TPN_DEVTOOLS=1 is in the environment.
void apply_developer_tools(WebKitWebView* view);

// The keys of the key table, the mouse's back and forward buttons and Ctrl+wheel on `view`;
// the find bar is laid over the page in `layers`.
void attach_keys(GtkWindow* window, GtkOverlay* layers, WebKitWebView* view);

// The find bar (find_bar.cc), used by the keys.
void find_bar_attach(GtkOverlay* layers, WebKitWebView* view);
void find_bar_open(WebKitWebView* view);
void find_bar_next(WebKitWebView* view, bool backwards);
void find_bar_close(WebKitWebView* view);
bool find_bar_is_open(WebKitWebView* view);
bool find_bar_has_focus(WebKitWebView* view);

// Permission requests from the pages in `view`, decided by the options' permission handlers.
// Also tells the web context, before its first page, which hosts may show notifications.
void attach_permissions(GtkWindow* window, WebKitWebView* view, WebKitWebContext* context,
                        const RunOptions& options);

// Notifications of the pages in `view` go to the desktop's notification service; a click on
// one runs `bring_forward` and tells the page.
void attach_notifications(WebKitWebView* view, const RunOptions& options,
                          std::function<void()> bring_forward);

}  // namespace tpn::shell::desktop
