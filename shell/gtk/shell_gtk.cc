// The Linux shell: GTK 3 windows holding WebKitGTK 4.1 web views.
//
// A thin layer that turns the portable shell interface (shell/shell.h) into GTK, GIO and
// WebKit calls and web-view signals into handler calls. Everything that touches GTK runs on
// the event-loop thread; calls from other threads are posted there. Windows are kept by
// label; an operation on a label without a window does nothing and returns false.
//
// The loading overlay while the next page loads: from the moment the main frame starts loading
// a page until that page is drawn, WebKitGTK draws nothing of the page being left and runs no
// animation frame in it, so the overlay that the client puts into that page (element id
// "tpn-app-loading") can never be seen there. While such a load is under way, the shell asks the
// page after every script it evaluates whether it holds the overlay and, if so, shows a native
// stand-in with the same word above the web view, with the overlay's look and timing (clear for
// 120 ms, then a 150 ms fade; no blur); it goes when the page no longer holds the overlay (asked
// again every half second while shown), or when the load is committed, fails or finishes.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shell/gtk/geometry_store.h"
#include "shell/shell.h"

namespace tpn::shell {

namespace {

// Signal handlers and timers hold this object's address, so it sits behind a unique_ptr in the map
// and does not move. The window's "destroy" handler erases it.
struct Window {
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  Handlers handlers;
  // The main frame is loading the next page; the page on screen is not being drawn.
  bool loading_next = false;
  // The native stand-in for the in-page loading overlay, and its fade-in.
  GtkWidget* cover = nullptr;
  // Belongs to the widget tree under cover; set by make_cover.
  GtkLabel* cover_word = nullptr;
  // Both timer ids are 0 when no such timer runs, which is what hide_cover tests.
  guint cover_tick = 0;
  guint cover_poll = 0;
  gint64 cover_since = 0;
};

// State of the whole process, reached through shell_state. config is a borrowed pointer and must
// stay valid for as long as run is under way.
struct Shell {
  const Config* config = nullptr;
  RunOptions options;
  GtkApplication* app = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitCookieManager* cookies = nullptr;
  // Set by the first command line; later ones are then treated as second starts.
  bool started = false;
  // Filled when the setup handler fails, and handed to the caller by run once the main loop has
  // ended.
  std::optional<std::string> start_error;
  std::thread::id loop_thread;
  // The transparent comparator lets a string_view be looked up without building a string.
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;  // event-loop thread
  std::map<std::string, std::vector<std::function<void(const std::string&)>>, std::less<>>
      listeners;  // event-loop thread
  GeometryStore geometry;
};

Shell& shell_state() {
  static Shell s;
  return s;
}

// Labels of the open windows, readable from any thread.
std::mutex labels_mutex;
// Mirrors the keys of Shell::windows, which other threads must not read. create_window and the
// "destroy" handler keep the two in step.
std::set<std::string, std::less<>> open_labels;

bool label_open(std::string_view label) {
  std::lock_guard lock(labels_mutex);
  return open_labels.contains(label);
}

// For the event-loop thread. The pointer is good until the window is destroyed, so asynchronous
// callbacks keep the label and look the window up again.
Window* find_window(std::string_view label) {
  auto& windows = shell_state().windows;
  auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second.get();
}

// Runs `fn` on the event-loop thread, never inline.
void post_to_loop(std::function<void()> fn) {
  // GLib passes just a raw pointer, so the function moves to the heap; the destroy function
  // deletes it after its single run. Sources of equal priority run in the order they were added,
  // so posted operations keep their order.
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Posts an operation on the window with `label`; false when no such window is open.
bool with_window(std::string_view label, std::function<void(Window&)> op) {
  // The window is looked for twice. This check gives the caller an immediate answer; the one on
  // the loop covers a window closed in between, in which case the operation is dropped. True
  // therefore means posted, not done.
  if (!label_open(label)) return false;
  post_to_loop([label = std::string(label), op = std::move(op)] {
    if (Window* w = find_window(label)) op(*w);
  });
  return true;
}

// Window managers may refuse focus to a window presented with an old or missing timestamp, so on
// X11 the current time is fetched from the server. Before the window is realized, or on another
// backend, GDK_CURRENT_TIME is used.
guint32 server_time(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk != nullptr && GDK_IS_X11_WINDOW(gdk)) return gdk_x11_get_server_time(gdk);
  return GDK_CURRENT_TIME;
}

// ---- the embedded files, served under the asset scheme ----

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  // Files are served for the host "localhost" alone. A URI that does not parse, or that names
  // another host, ends in the same not-found error as an unknown path.
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  const bool local = parsed != nullptr && g_strcmp0(g_uri_get_host(parsed), "localhost") == 0;
  if (parsed != nullptr) g_uri_unref(parsed);
  std::optional<Asset> asset;
  if (local && path != nullptr) asset = find_asset(path);
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // WebKit reads the stream after this function has returned, when the local asset is gone. The
  // bytes move into a heap string that GBytes wraps without copying, and that string is deleted
  // with the last reference to the GBytes.
  auto* copy = new std::string(std::move(asset->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(
      copy->data(), copy->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, copy);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  // The C call needs a null-terminated string, which this copy provides.
  const std::string type(asset->content_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Gives up the local references; the request and the stream hold their own for as long as they
  // need the data.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// ---- the loading overlay's stand-in ----

constexpr const char* kOverlayId = "tpn-app-loading";
constexpr gint64 kCoverClearUs = 120000;  // the overlay's transition delay
constexpr gint64 kCoverFadeUs = 150000;   // and its duration

// The class names must match those that make_cover adds to the layer and the word.
constexpr const char* kCoverCss =
    ".tpn-cover { background-color: rgba(5, 8, 15, 0.35); }\n"
    ".tpn-cover-box { background-color: rgba(11, 17, 29, 0.88); color: #e8eef8;"
    " font-weight: 700; font-size: 17px; padding: 14px 28px; border-radius: 14px;"
    " box-shadow: 0 18px 40px -16px rgba(0, 0, 0, 0.6); }\n";

// Runs its body once per process: the provider applies to the screen, so a second window would add
// the same rules again.
void install_cover_style() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kCoverCss, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

// The stand-in: a dimmed layer that takes all pointer input, with the word in a box.
GtkWidget* make_cover(Window& w) {
  install_cover_style();
  GtkWidget* input = gtk_event_box_new();
  // The event box has no visible window of its own, so it paints nothing over the page, and lying
  // above its child it receives the pointer input first.
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(input), FALSE);
  gtk_event_box_set_above_child(GTK_EVENT_BOX(input), TRUE);
  GtkWidget* layer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(layer), "tpn-cover");
  GtkWidget* word = gtk_label_new("");
  gtk_style_context_add_class(gtk_widget_get_style_context(word), "tpn-cover-box");
  gtk_widget_set_halign(word, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(word, GTK_ALIGN_CENTER);
  gtk_widget_set_vexpand(word, TRUE);
  gtk_container_add(GTK_CONTAINER(layer), word);
  gtk_container_add(GTK_CONTAINER(input), layer);
  gtk_widget_show_all(layer);
  gtk_widget_set_no_show_all(input, TRUE);
  gtk_widget_hide(input);
  // Stored here for show_cover; the returned widget itself is stored in cover by create_window.
  w.cover_word = GTK_LABEL(word);
  return input;
}

constexpr guint kCoverPollMs = 500;  // how often a shown stand-in checks the page again

// May be called at any time, also when nothing is shown: zero ids and a missing cover are skipped.
// Clearing the ids keeps a later call from removing a source twice.
void hide_cover(Window& w) {
  for (guint* source : {&w.cover_tick, &w.cover_poll}) {
    if (*source != 0) g_source_remove(*source);
    *source = 0;
  }
  if (w.cover != nullptr) gtk_widget_hide(w.cover);
}

// Declared early because the poll timer in show_cover calls sync_cover, which in turn calls
// show_cover.
void sync_cover(Window& w);

// Opacity is computed from the time since showing, so delayed ticks do not lengthen the fade. At
// 100 ms, t is -20000 and the layer stays clear; at 195 ms, t is 75000 and 75000 / 150000 gives
// 0.5; from 270 ms on it is 1 and the timer ends.
gboolean fade_cover(gpointer data) {
  auto* w = static_cast<Window*>(data);
  const gint64 t = g_get_monotonic_time() - w->cover_since - kCoverClearUs;
  const double opacity = t <= 0 ? 0.0 : std::min(1.0, static_cast<double>(t) / kCoverFadeUs);
  gtk_widget_set_opacity(w->cover, opacity);
  if (opacity < 1.0) return G_SOURCE_CONTINUE;
  // The source ends with this return, so its id must not remain for hide_cover to remove.
  w->cover_tick = 0;
  return G_SOURCE_REMOVE;
}

void show_cover(Window& w, const std::string& word) {
  gtk_label_set_text(w.cover_word, word.c_str());
  if (gtk_widget_get_visible(w.cover)) return;
  w.cover_since = g_get_monotonic_time();
  // Made fully transparent before it is shown, so it does not flash at the opacity left by an
  // earlier fade. It takes pointer input from this moment, even while still clear.
  gtk_widget_set_opacity(w.cover, 0.0);
  gtk_widget_show(w.cover);
  w.cover_tick = g_timeout_add(16, fade_cover, &w);
  // The page's own timer removes its overlay after a while even when the load never ends.
  w.cover_poll = g_timeout_add(
      kCoverPollMs,
      +[](gpointer data) -> gboolean {
        sync_cover(*static_cast<Window*>(data));
        return G_SOURCE_CONTINUE;
      },
      &w);
}

// Asks the page on screen whether it holds the overlay, and shows or hides the stand-in to match
// while the next page loads.
void sync_cover(Window& w) {
  // The script yields a string whenever the element exists, even one without text, and null
  // otherwise. The type of the answer thus tells whether the overlay is there, and its content is
  // the word to show.
  const std::string probe = std::string("(function () { var e = document.getElementById('") +
                            kOverlayId + "'); return e ? String(e.textContent) : null; })()";
  webkit_web_view_evaluate_javascript(
      w.view, probe.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes ownership of the label allocated for this query, so it is freed on all paths.
        std::unique_ptr<std::string> label(static_cast<std::string*>(data));
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        Window* w = find_window(*label);
        // Comparing the view as well rejects an answer from a closed window whose label has since
        // been given to a new one.
        if (w != nullptr && w->view == WEBKIT_WEB_VIEW(source)) {
          if (value != nullptr && jsc_value_is_string(value) && w->loading_next) {
            gchar* word = jsc_value_to_string(value);
            show_cover(*w, word);
            g_free(word);
          } else {
            hide_cover(*w);
          }
        }
        if (value != nullptr) g_object_unref(value);
      },
      new std::string(w.label));
}

// ---- web-view signals ----

NavigationKind kind_of(WebKitNavigationAction* action) {
  // A resubmitted form counts as a submission, and types not named here become kOther.
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
      return NavigationKind::kLinkClicked;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return NavigationKind::kFormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
      return NavigationKind::kBackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
      return NavigationKind::kReload;
    default:
      return NavigationKind::kOther;
  }
}

// A missing request or URI becomes an empty string, so handlers need not deal with null.
std::string request_uri(WebKitURIRequest* request) {
  const gchar* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

// Puts navigations to the window's handler at two stages, before the request and once the response
// is known. TRUE tells WebKit that the decision has been made here; FALSE leaves it to WebKit's
// default.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* w = static_cast<Window*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      // The frame is not filled in at this stage; the response stage below sets it.
      NavigationRequest req;
      req.url = request_uri(webkit_navigation_action_get_request(action));
      req.kind = kind_of(action);
      req.user_gesture = webkit_navigation_action_is_user_gesture(action);
      // Without a navigation handler everything is let through; with one, its answer decides.
      if (!w->handlers.navigation || w->handlers.navigation(req)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      const std::string url = request_uri(webkit_navigation_action_get_request(action));
      // The new window is refused whatever the handler does. The handler just receives the URL and
      // may open it elsewhere.
      webkit_policy_decision_ignore(decision);
      if (w->handlers.new_window) w->handlers.new_window(url);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* resp = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // Content that the view cannot display becomes a download without asking the navigation
      // handler. It goes on in on_download_started, where the download handler gets its say.
      if (!webkit_response_policy_decision_is_mime_type_supported(resp)) {
        webkit_policy_decision_download(decision);
        return TRUE;
      }
      NavigationRequest req;
      req.url = request_uri(webkit_response_policy_decision_get_request(resp));
      req.frame = webkit_response_policy_decision_is_main_frame_main_resource(resp)
                      ? FrameKind::kMain
                      : FrameKind::kSub;
      // Lets the handler tell this second question about a load from the first one.
      req.response_stage = true;
      if (!w->handlers.navigation || w->handlers.navigation(req)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// A script asked for a new window (window.open): never create one.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* w = static_cast<Window*>(data);
  const std::string url = request_uri(webkit_navigation_action_get_request(action));
  // Reports the URL as the new-window policy decision does. Returning null afterwards tells WebKit
  // that no view was made.
  if (w->handlers.new_window) w->handlers.new_window(url);
  return nullptr;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (event == WEBKIT_LOAD_STARTED) w->loading_next = true;
  // FINISHED is tested too because WebKit emits it after a failed load, which may not have reached
  // COMMITTED.
  if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) {
    w->loading_next = false;
    hide_cover(*w);
  }
  if (!w->handlers.page_load) return;
  const gchar* uri = webkit_web_view_get_uri(view);
  const std::string url = uri != nullptr ? uri : "";
  // The start and the end are passed on; redirects and commits are not reported.
  if (event == WEBKIT_LOAD_STARTED) w->handlers.page_load(url, LoadEvent::kStarted);
  if (event == WEBKIT_LOAD_FINISHED) w->handlers.page_load(url, LoadEvent::kFinished);
}

// ---- downloads ----

Window* window_of_download(WebKitDownload* download) {
  // The view is null for a download that no web view started, and it may belong to a window
  // already closed. Neither matches an entry, so callers must expect a null result.
  WebKitWebView* view = webkit_download_get_web_view(download);
  for (auto& [label, w] : shell_state().windows) {
    if (w->view == view) return w.get();
  }
  return nullptr;
}

// TRUE means the matter is settled here, either by a destination or by cancelling.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  Window* w = window_of_download(download);
  DownloadEvent ev;
  ev.kind = DownloadEvent::Kind::kRequested;
  ev.url = request_uri(webkit_download_get_request(download));
  ev.path = suggested != nullptr ? suggested : "";
  // Without a download handler the web view saves where it proposes (the Downloads folder).
  if (w == nullptr || !w->handlers.download) return FALSE;
  std::string dest = w->handlers.download(ev);
  // An empty path is the handler's way to refuse the download.
  if (dest.empty()) {
    webkit_download_cancel(download);
    return TRUE;
  }
  // With overwriting off, a file that already exists at the chosen path makes the download fail
  // instead of being replaced.
  webkit_download_set_allow_overwrite(download, FALSE);
  // WebKit takes the destination as a URI. The conversion needs an absolute path; for a relative
  // one it returns null and the download is cancelled.
  gchar* uri = g_filename_to_uri(dest.c_str(), nullptr, nullptr);
  if (uri == nullptr) {
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

// Reports the end of a download to the window it came from. If that window has closed meanwhile,
// or has no download handler, the report is dropped.
void finish_download(WebKitDownload* download, bool success) {
  Window* w = window_of_download(download);
  if (w == nullptr || !w->handlers.download) return;
  DownloadEvent ev;
  ev.kind = DownloadEvent::Kind::kFinished;
  ev.url = request_uri(webkit_download_get_request(download));
  // The destination is a URI and is turned back into a file path for the handler. If there is
  // none, or it does not convert, the path is left unset; g_free accepts null.
  if (const gchar* dest = webkit_download_get_destination(download)) {
    gchar* path = g_filename_from_uri(dest, nullptr, nullptr);
    if (path != nullptr) ev.path = path;
    g_free(path);
  }
  ev.success = success;
  w->handlers.download(ev);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  // WebKit emits "finished" after "failed" as well. This flag, shared by both handlers, keeps a
  // failure from being reported a second time as a success. The "failed" connection owns it and
  // deletes it when that connection goes away.
  auto* failed = new bool(false);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect_data(
      download, "failed", G_CALLBACK(+[](WebKitDownload* d, GError*, gpointer data) {
        *static_cast<bool*>(data) = true;
        finish_download(d, false);
      }),
      failed, [](gpointer data, GClosure*) { delete static_cast<bool*>(data); }, GConnectFlags{});
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer data) {
                     if (!*static_cast<bool*>(data)) finish_download(d, true);
                   }),
                   failed);
}

// ---- services ----

std::string user_dir(const gchar* base, const Config& config) {
  // Gives a directory of the application's own under the base: a base of /home/u/.cache and the id
  // app.x give /home/u/.cache/app.x.
  gchar* dir = g_build_filename(base, config.app_id.c_str(), nullptr);
  std::string out = dir;
  g_free(dir);
  return out;
}

// Builds the context that all windows share. It has to run before create_window, which refuses to
// work without a context.
void init_web_context(Shell& s) {
  const std::string data = user_dir(g_get_user_data_dir(), *s.config);
  const std::string cache = user_dir(g_get_user_cache_dir(), *s.config);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  s.context = webkit_web_context_new_with_website_data_manager(manager);
  // Borrowed from the data manager, which the context keeps alive.
  s.cookies = webkit_website_data_manager_get_cookie_manager(manager);
  // The directory must exist before the cookie database is opened in it; mode 0700 keeps a newly
  // created one to its owner.
  g_mkdir_with_parents(data.c_str(), 0700);
  gchar* cookie_file = g_build_filename(data.c_str(), "cookies.sqlite", nullptr);
  webkit_cookie_manager_set_persistent_storage(s.cookies, cookie_file,
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_free(cookie_file);
  g_object_unref(manager);
  const std::string scheme(kAssetScheme);
  webkit_web_context_register_uri_scheme(s.context, scheme.c_str(), serve_asset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(s.context);
  // Makes WebKit treat the scheme as it treats HTTPS, so that secure pages can load these files
  // without being stopped as mixed content.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  g_signal_connect(s.context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

// Runs in the first instance, for its own command line and for those that later processes forward
// over the bus. The order below matters: the context and the geometry must be in place before
// setup, which may create windows.
gint on_command_line(GApplication*, GApplicationCommandLine* cmdline, gpointer) {
  Shell& s = shell_state();
  gint argc = 0;
  // The array is a newly allocated copy, freed once its strings are in the vector.
  gchar** argv = g_application_command_line_get_arguments(cmdline, &argc);
  std::vector<std::string> args(argv, argv + argc);
  g_strfreev(argv);
  const gchar* cwd = g_application_command_line_get_cwd(cmdline);

  // A forwarded command line goes to second_start, and so does any further one received after the
  // start. The return value becomes the exit status of the process that sent it.
  if (g_application_command_line_get_is_remote(cmdline) || s.started) {
    if (s.options.second_start) s.options.second_start(std::move(args), cwd != nullptr ? cwd : "");
    return 0;
  }
  // Set before the handlers run, so that a command line arriving during the start counts as a
  // second one.
  s.started = true;
  if (s.options.first_start) s.options.first_start(std::move(args));
  init_web_context(s);
  s.geometry = load_geometry_store(*s.config);
  if (s.options.setup) {
    if (auto error = s.options.setup()) {
      // Kept for run, because the exit status alone cannot carry the message. Quitting ends the
      // main loop.
      s.start_error = std::move(error);
      g_application_quit(G_APPLICATION(s.app));
      return 1;
    }
  }
  return 0;
}

}  // namespace

// ---- the portable interface ----

std::optional<std::string> create_window(const WindowSpec& spec) {
  // Works directly on GTK and the window map, so it must be called on the event-loop thread. It
  // returns an error text, or nothing on success; the checks come first, so a refused call leaves
  // no widgets behind.
  Shell& s = shell_state();
  if (s.app == nullptr || s.context == nullptr) return "the shell is not running";
  if (find_window(spec.label) != nullptr) return "a window labelled " + spec.label + " exists";

  auto w = std::make_unique<Window>();
  w->label = spec.label;
  w->handlers = spec.handlers;

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (!spec.init_script.empty()) {
    // The script runs in the main frame alone, before the page's own scripts, so whatever it
    // defines is there when they start.
    WebKitUserScript* script =
        webkit_user_script_new(spec.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  // Both properties can be set only at construction, hence g_object_new with the content manager
  // already filled.
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.context,
                                         "user-content-manager", content, nullptr));
  g_object_unref(content);

  GtkWidget* window = gtk_application_window_new(s.app);
  w->window = GTK_WINDOW(window);
  gtk_window_set_title(w->window, spec.title.c_str());
  gtk_window_set_default_size(w->window, spec.width, spec.height);
  // One minimum is enough to set the hints; the other then stays at its given value, where 0 sets
  // no limit.
  if (spec.min_width > 0 || spec.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = spec.min_width;
    hints.min_height = spec.min_height;
    gtk_window_set_geometry_hints(w->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  GtkWidget* layers = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(layers), GTK_WIDGET(w->view));
  w->cover = make_cover(*w);
  gtk_overlay_add_overlay(GTK_OVERLAY(layers), w->cover);
  gtk_container_add(GTK_CONTAINER(window), layers);
  gtk_widget_show(GTK_WIDGET(w->view));
  gtk_widget_show(layers);
  if (spec.centered) center_on_primary_monitor(w->window, spec.width, spec.height);

  // The address stays the same when the unique_ptr moves into the map below, so the handlers can
  // hold it.
  Window* raw = w.get();
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), raw);
  g_signal_connect(w->view, "create", G_CALLBACK(on_create), raw);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), raw);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     // The timers are stopped first because they hold this Window's address. The
                     // label is copied because erasing the map entry destroys the Window that
                     // contains it. It leaves open_labels before the window goes, so other threads
                     // stop posting to it.
                     hide_cover(*static_cast<Window*>(data));
                     const std::string label = static_cast<Window*>(data)->label;
                     {
                       std::lock_guard lock(labels_mutex);
                       open_labels.erase(label);
                     }
                     shell_state().windows.erase(label);
                   }),
                   raw);

  {
    // Other threads may see the label slightly before the map has the window. What they post runs
    // later on this thread, when the entry is in place.
    std::lock_guard lock(labels_mutex);
    open_labels.insert(spec.label);
  }
  s.windows.emplace(spec.label, std::move(w));

  // The geometry store applies what it saved for this label, and may show the window.
  attach_geometry(s.geometry, spec.label, raw->window);
  if (spec.visible) gtk_widget_show(window);
  // Loading starts after the signals are connected, so the first page also passes on_decide_policy
  // and is followed by on_load_changed.
  webkit_web_view_load_uri(raw->view, spec.url.c_str());
  return std::nullopt;
}

bool window_exists(std::string_view label) {
  return label_open(label);
}

// True means the load was posted. The URL still passes the navigation handler, which may refuse
// it.
bool navigate(std::string_view label, std::string url) {
  return with_window(
      label, [url = std::move(url)](Window& w) { webkit_web_view_load_uri(w.view, url.c_str()); });
}

bool eval(std::string_view label, std::string script) {
  return with_window(label, [script = std::move(script)](Window& w) {
    // The script's result and any error in it are discarded.
    webkit_web_view_evaluate_javascript(w.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    if (w.loading_next || (w.cover != nullptr && gtk_widget_get_visible(w.cover))) sync_cover(w);
  });
}

bool show(std::string_view label) {
  return with_window(label, [](Window& w) { gtk_widget_show(GTK_WIDGET(w.window)); });
}

bool focus(std::string_view label) {
  return with_window(label, [](Window& w) {
    // Presenting raises the window and asks for its focus; the second step moves the keyboard
    // focus inside it to the page.
    gtk_window_present_with_time(w.window, server_time(w.window));
    gtk_widget_grab_focus(GTK_WIDGET(w.view));
  });
}

bool unminimize(std::string_view label) {
  return with_window(label, [](Window& w) { gtk_window_deiconify(w.window); });
}

std::future<CookieAnswer> cookies_for_url(std::string_view label, std::string url) {
  // Shared because std::function requires a copyable callable, while a promise can only be moved.
  // It also leaves this function a copy for the case that nothing is posted.
  auto promise = std::make_shared<std::promise<CookieAnswer>>();
  auto future = promise->get_future();
  // The window serves just to pass the label check; the cookies come from the manager shared by
  // all windows. Waiting for the future on the event-loop thread would block the loop that has to
  // fulfil it.
  const bool posted = with_window(label, [promise, url = std::move(url)](Window&) {
    Shell& s = shell_state();
    // The C callback takes a raw pointer, so a heap copy of the shared_ptr keeps the promise alive
    // until the callback takes it over.
    auto* held = new std::shared_ptr<std::promise<CookieAnswer>>(promise);
    webkit_cookie_manager_get_cookies(
        s.cookies, url.c_str(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<std::promise<CookieAnswer>>> p(
              static_cast<std::shared_ptr<std::promise<CookieAnswer>>*>(data));
          GError* error = nullptr;
          GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source),
                                                                 result, &error);
          CookieAnswer answer;
          // On an error the list is null, so the answer carries the message and no cookies.
          if (error != nullptr) {
            answer.error = error->message;
            g_error_free(error);
          }
          for (GList* l = list; l != nullptr; l = l->next) {
            auto* c = static_cast<SoupCookie*>(l->data);
            answer.cookies.push_back({soup_cookie_get_name(c), soup_cookie_get_value(c)});
          }
          g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
          (*p)->set_value(std::move(answer));
        },
        held);
  });
  // Nothing will fulfil the promise in this case, so it is set here and the future is ready at
  // once.
  if (!posted) promise->set_value(CookieAnswer{{}, "no window labelled main"});
  return future;
}

// The result tells that the request was posted; whether a handler was found and started is not
// reported.
bool open_external(std::string url) {
  post_to_loop([url = std::move(url)] {
    g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, nullptr, nullptr);
  });
  return true;
}

bool open_path(std::string path) {
  post_to_loop([path = std::move(path)] {
    GFile* file = g_file_new_for_path(path.c_str());
    gchar* uri = g_file_get_uri(file);
    g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, nullptr, nullptr);
    g_free(uri);
    g_object_unref(file);
  });
  return true;
}

namespace {
void open_parent_folder(GFile* file) {
  GFile* parent = g_file_get_parent(file);
  // The root directory has no parent, so there is nothing to open.
  if (parent == nullptr) return;
  gchar* uri = g_file_get_uri(parent);
  g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, nullptr, nullptr);
  g_free(uri);
  g_object_unref(parent);
}
}  // namespace

bool show_in_folder(std::string path) {
  post_to_loop([path = std::move(path)] {
    GFile* file = g_file_new_for_path(path.c_str());
    // Without a session bus the folder is opened by the default handler instead of through the
    // file manager.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) {
      open_parent_folder(file);
      g_object_unref(file);
      return;
    }
    // The file manager's own interface selects the item; without one, open the folder.
    gchar* uri = g_file_get_uri(file);
    // The "^as" format expects an array that ends with a null pointer.
    const gchar* uris[] = {uri, nullptr};
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          // The callback owns the reference to the file, which is why the code that starts the
          // call does not release it.
          auto* f = static_cast<GFile*>(data);
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          // A null reply covers both an error, such as no file manager on the bus, and the timeout
          // of 5 seconds.
          if (reply != nullptr) {
            g_variant_unref(reply);
          } else {
            open_parent_folder(f);
          }
          g_object_unref(f);
        },
        file);
    g_free(uri);
    g_object_unref(bus);
  });
  return true;
}

// Registration is posted like emit, so an event emitted after this call from the same thread
// reaches the handler. The lambda is mutable so that the handler can be moved out of it.
void listen(std::string event, std::function<void(const std::string&)> handler) {
  post_to_loop([event = std::move(event), handler = std::move(handler)]() mutable {
    shell_state().listeners[event].push_back(std::move(handler));
  });
}

void emit(std::string event, std::string payload) {
  post_to_loop([event = std::move(event), payload = std::move(payload)] {
    auto& listeners = shell_state().listeners;
    auto it = listeners.find(event);
    // An event without listeners is dropped, not kept for later ones.
    if (it == listeners.end()) return;
    // A handler that calls listen does not disturb this loop, because its registration is posted
    // and runs afterwards.
    for (const auto& handler : it->second) handler(payload);
  });
}

// Gives callers outside this namespace block the same queue, in order with the window operations.
void post(std::function<void()> fn) {
  post_to_loop(std::move(fn));
}

std::string executable_path() {
  // The link names the running executable. With the error_code overload a failure gives an empty
  // string instead of an exception.
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

// Blocks the calling thread, which becomes the event-loop thread, until the application ends.
// Failures before the main loop return status 1 with a message.
RunResult run(int argc, char** argv, RunOptions options) {
  Shell& s = shell_state();
  s.config = options.config;
  s.options = std::move(options);
  s.loop_thread = std::this_thread::get_id();

  // Unlike gtk_init, this returns false when there is no display, so the caller gets a message
  // instead of the process exiting.
  if (!gtk_init_check(&argc, &argv)) {
    const char* display = g_getenv("DISPLAY");
    return {1, std::string("cannot open display ") + (display != nullptr ? display : "(unset)")};
  }
  // With this flag a later process hands its arguments to the first one, where on_command_line
  // receives them.
  s.app = gtk_application_new(s.config->app_id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(s.app, "command-line", G_CALLBACK(on_command_line), nullptr);
  GError* error = nullptr;
  // Registering before the run makes an error reportable, and it is what decides whether this
  // process is the first instance.
  if (!g_application_register(G_APPLICATION(s.app), nullptr, &error)) {
    std::string message = error != nullptr ? error->message : "cannot register the application";
    g_clear_error(&error);
    return {1, message};
  }
  const bool primary = !g_application_get_is_remote(G_APPLICATION(s.app));
  // In the first instance this runs the main loop; in a later one it forwards the command line and
  // returns with the status the first one gave.
  const int status = g_application_run(G_APPLICATION(s.app), argc, argv);
  if (s.start_error) return {status, s.start_error};
  // A forwarding process loaded no geometry, so saving its empty store could replace what the
  // first instance keeps. A failed setup returns above without saving.
  if (primary) save_geometry_store(s.geometry);
  return {status, std::nullopt};
}

}  // namespace tpn::shell
