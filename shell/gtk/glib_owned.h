// Handing owned C++ values to GLib, which keeps a plain pointer and later calls a notify function
// (or passes the pointer back once to a callback). One place for the new and the delete:
//
//   g_idle_add_full(prio, run, glib_owned::give(std::move(fn)), glib_owned::free<Fn>);
//   auto value = glib_owned::take<T>(data);  // in a one-shot callback: owned again
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace tpn::shell::glib_owned {

// A heap copy of `value` for GLib to hold; freed by free<T> (or take<T>).
template <typename T>
gpointer give(T value) {
  return new T(std::move(value));
}

// A GDestroyNotify for a pointer made by give<T>.
template <typename T>
void free(gpointer data) {
  delete static_cast<T*>(data);
}

// A GClosureNotify for a pointer made by give<T> and passed to g_signal_connect_data.
template <typename T>
void free_closure_data(gpointer data, GClosure*) {
  delete static_cast<T*>(data);
}

// Owning GLib's own objects: Ref<T> holds one reference to a GObject (unreffed when it goes),
// Text a string GLib allocated (g_free'd when it goes).
struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Ref = std::unique_ptr<T, Unref>;
struct Free {
  void operator()(gpointer data) const { g_free(data); }
};
using Text = std::unique_ptr<gchar, Free>;

// Takes back a pointer made by give<T> that GLib handed to a one-shot callback.
template <typename T>
std::unique_ptr<T> take(gpointer data) {
  return std::unique_ptr<T>(static_cast<T*>(data));
}

}  // namespace tpn::shell::glib_owned
