// The application icon on the windows, and the program's name and class.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>

#include <cstdlib>
#include <string_view>

#include "shell/gtk/desktop.h"

namespace tpn::shell::desktop {
namespace {

// Decodes each PNG in order and leaves out those that fail, so the list may be shorter than the
// input or null. The caller owns the list and one reference to each pixbuf.
GList* icon_list(const RunOptions& options) {
  GList* list = nullptr;
  for (std::span<const unsigned char> png : options.icon_pngs) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr) continue;
    if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
        // The loader owns the pixbuf it returns, so a reference of our own keeps it alive past the
        // unref below.
        list = g_list_append(list, g_object_ref(pixbuf));
      }
    } else {
      // A loader must be closed before its last reference goes, also when decoding failed.
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
  }
  return list;
}

}  // namespace

// Has to run before the first window is realized, because WM_CLASS is set from these names then.
void init_program(const RunOptions& options) {
  // WM_CLASS is (program name, program class); docks match the class against StartupWMClass.
  g_set_prgname(options.app_id.c_str());
  gdk_set_program_class(options.app_id.c_str());
  if (!options.app_name.empty()) g_set_application_name(options.app_name.c_str());
  GList* icons = icon_list(options);
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

void set_window_icon(GtkWindow* window, const RunOptions& options) {
  GList* icons = icon_list(options);
  gtk_window_set_icon_list(window, icons);
  g_list_free_full(icons, g_object_unref);
}

void apply_developer_tools(WebKitWebView* view) {
  // Only the exact value "1" turns the tools on; "true" or an unset variable leaves them off.
  const char* value = std::getenv("TPN_DEVTOOLS");
  const bool enabled = value != nullptr && std::string_view(value) == "1";
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, enabled);
}

}  // namespace tpn::shell::desktop
