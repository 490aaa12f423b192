// Bare GTK + WebKitGTK download: no client code. Usage:
//   bare <url> <dest-file> <mode> [received-data 0|1] [cache-model 0|1|2]
// mode: "uri" = webkit_web_view_download_uri; "nav" = load_uri + response policy -> download
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <webkit2/webkit2.h>
// Times one WebKitGTK download inside a GTK main loop. main connects the handlers, stamps t0 and
// issues the request; download-started then wires the signals of the new download, and on_finished
// prints the elapsed time and quits the loop. For a mode other than "uri", the address is loaded
// as a page and on_policy turns its response into a download.
static const char* dest;
static int with_data;
static double t0;
static guint64 bytes;
static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}
static void on_data(WebKitDownload* d, guint64 len, gpointer u) {
  bytes += len;
}
static gboolean on_decide(WebKitDownload* d, gchar* s, gpointer u) {
  // WebKit is given a file URI here; g_filename_to_uri accepts only an absolute path and returns
  // NULL for a relative one.
  gchar* uri = g_filename_to_uri(dest, NULL, NULL);
  webkit_download_set_allow_overwrite(d, TRUE);
  webkit_download_set_destination(d, uri);
  g_free(uri);
  return TRUE;
}
static void on_finished(WebKitDownload* d, gpointer u) {
  double t = now() - t0;
  printf("finished %.3f s\n", t);
  fflush(stdout);
  gtk_main_quit();
}
// No quit is needed here: WebKit emits "finished" after "failed" too, so on_finished ends the
// loop.
static void on_failed(WebKitDownload* d, GError* e, gpointer u) {
  printf("failed %s\n", e->message);
}
static void on_started(WebKitWebContext* c, WebKitDownload* d, gpointer u) {
  g_signal_connect(d, "decide-destination", G_CALLBACK(on_decide), NULL);
  g_signal_connect(d, "finished", G_CALLBACK(on_finished), NULL);
  g_signal_connect(d, "failed", G_CALLBACK(on_failed), NULL);
  if (with_data) g_signal_connect(d, "received-data", G_CALLBACK(on_data), NULL);
}
static gboolean on_policy(WebKitWebView* v, WebKitPolicyDecision* p, WebKitPolicyDecisionType t,
                          gpointer u) {
  if (t == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    webkit_policy_decision_download(p);
    return TRUE;
  }
  // FALSE leaves other decisions to WebKit's default, so the navigation can reach its response.
  return FALSE;
}
int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* url = argv[1];
  dest = argv[2];
  const char* mode = argv[3];
  with_data = argc > 4 ? atoi(argv[4]) : 0;
  int cm = argc > 5 ? atoi(argv[5]) : -1;
  WebKitWebContext* ctx = webkit_web_context_get_default();
  // Without a fifth argument cm stays -1 and the context keeps its default model.
  if (cm >= 0) webkit_web_context_set_cache_model(ctx, (WebKitCacheModel)cm);
  g_signal_connect(ctx, "download-started", G_CALLBACK(on_started), NULL);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(win), view);
  gtk_widget_show_all(win);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_policy), NULL);
  t0 = now();
  if (!strcmp(mode, "uri"))
    webkit_web_view_download_uri(WEBKIT_WEB_VIEW(view), url);
  else
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_main();
  return 0;
}
