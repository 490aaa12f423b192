#include "shell/gtk/frame_navigation.h"

#include <libsoup/soup.h>

#include <cstdio>

#include "shell/gtk/glib_owned.h"

namespace tpn::shell::frames {

void add_frame_script(WebKitUserContentManager* content, const WindowSpec& spec,
                      std::function<void(const std::string&)> on_message) {
  // The script, its handler and its world work only together, so if one is missing nothing is
  // registered and on_message is dropped.
  if (spec.frame_script.empty() || spec.frame_message_handler.empty() ||
      spec.frame_script_world.empty())
    return;
  const std::string signal = "script-message-received::" + spec.frame_message_handler;
  // The content manager owns the handler: it goes when the manager's signal is finalised.
  g_signal_connect_data(
      content, signal.c_str(),
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (value == nullptr || !jsc_value_is_string(value)) return;
        // The text is a fresh allocation, freed after the handler has received its own
        // std::string. Messages that are not strings are ignored above.
        gchar* text = jsc_value_to_string(value);
        auto& handler = *static_cast<std::function<void(const std::string&)>*>(data);
        if (handler) handler(text);
        g_free(text);
      }),
      glib_owned::give(std::move(on_message)),
      glib_owned::free_closure_data<std::function<void(const std::string&)>>, GConnectFlags{});
  // The signal is connected before the handler is registered, so no message can arrive without a
  // listener.
  webkit_user_content_manager_register_script_message_handler_in_world(
      content, spec.frame_message_handler.c_str(), spec.frame_script_world.c_str());
  WebKitUserScript* script = webkit_user_script_new_for_world(
      spec.frame_script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, spec.frame_script_world.c_str(), nullptr,
      nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

bool enable_navigation_api(WebKitWebView* view) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  bool found = false;
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* f = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(f), "NavigationAPI") == 0) {
      webkit_settings_set_feature_enabled(webkit_web_view_get_settings(view), f, TRUE);
      found = true;
      break;
    }
  }
  webkit_feature_list_unref(features);
  static bool warned = false;
  if (!found && !warned) {
    warned = true;
    std::fprintf(stderr,
                 "warning: WebKitGTK %u.%u.%u has no NavigationAPI feature: navigations that "
                 "page scripts start are decided only when their response arrives\n",
                 webkit_get_major_version(), webkit_get_minor_version(),
                 webkit_get_micro_version());
    std::fflush(stderr);
  }
  return found;
}

std::optional<std::string> fetch_dest(WebKitURIRequest* request) {
  SoupMessageHeaders* headers =
      request != nullptr ? webkit_uri_request_get_http_headers(request) : nullptr;
  const char* value =
      headers != nullptr ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  // A missing request, a request without HTTP headers and an absent header all give nullopt; a
  // header that is present but empty gives an empty string.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool failed_before_response(const GError* error) {
  if (error == nullptr) return false;
  // Error codes mean something only within their domain, so the domain is compared first. A
  // cancelled load is no failure, while a refused connection is.
  if (error->domain == WEBKIT_NETWORK_ERROR) return error->code != WEBKIT_NETWORK_ERROR_CANCELLED;
  if (error->domain == WEBKIT_POLICY_ERROR)
    return error->code == WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI ||
           error->code == WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT;
  if (error->domain == WEBKIT_DOWNLOAD_ERROR || error->domain == WEBKIT_PLUGIN_ERROR) return false;
  // TLS and resolver errors, and the rest of the network stack's.
  return true;
}

LoadFailure failure_kind(const GError* error) {
  if (error == nullptr) return LoadFailure::kOther;
  if (error->domain == G_RESOLVER_ERROR) return LoadFailure::kHostNotFound;
  if (error->domain == G_TLS_ERROR) return LoadFailure::kTls;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED:
        return LoadFailure::kRefused;
      case G_IO_ERROR_TIMED_OUT:
        return LoadFailure::kTimeout;
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE:
        return LoadFailure::kNoConnection;
      default:
        return LoadFailure::kOther;
    }
  }
  return LoadFailure::kOther;
}

}  // namespace tpn::shell::frames
