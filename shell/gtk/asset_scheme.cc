/*
 * Answers the web views' requests under the asset scheme from memory. Registration ties the scheme
 * to a callback that finds the window owning the asking view, tries that window's own page
 * builder, then the embedded files, and ends the request with either a 200 response or a not-found
 * error. The callback gets the run options by pointer and looks the window up in the shell's
 * shared state.
 */
#include "shell/gtk/asset_scheme.h"

#include "shell/gtk/glib_owned.h"
#include "shell/gtk/internal.h"

namespace tpn::shell {

namespace {

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto* options = static_cast<const RunOptions*>(data);
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  const bool local = parsed != nullptr && g_strcmp0(g_uri_get_host(parsed), "localhost") == 0;
  // Points into `parsed`, which is therefore released only after the handler has had the query.
  const gchar* query = parsed != nullptr ? g_uri_get_query(parsed) : nullptr;
  std::optional<Asset> asset;
  // A page the window's client builds comes first; then the embedded files.
  if (local && path != nullptr) {
    for (const auto& [label, w] : shell_state().windows.by_label) {
      if (w->view != webkit_uri_scheme_request_get_web_view(request)) continue;
      if (w->handlers.local_page) asset = w->handlers.local_page(path, query ? query : "");
      break;
    }
    // Also reached when no window owns the view, or when its handler gave nothing for this path.
    if (!asset && options->find_asset) asset = options->find_asset(path);
  }
  if (parsed != nullptr) g_uri_unref(parsed);
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream can be read after this function returns, so the bytes move into a string on the
  // heap; GBytes wraps them without copying and frees the string with its last reference.
  auto* copy = static_cast<std::string*>(glib_owned::give(std::move(asset->bytes)));
  GBytes* bytes =
      g_bytes_new_with_free_func(copy->data(), copy->size(), glib_owned::free<std::string>, copy);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const RunOptions& options) {
  webkit_web_context_register_uri_scheme(context, options.asset_scheme.c_str(), serve_asset,
                                         const_cast<RunOptions*>(&options), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, options.asset_scheme.c_str());
}

}  // namespace tpn::shell
