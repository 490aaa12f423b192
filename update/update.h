// The update subsystem as the rest of the client uses it: the check task started by the setup
// step, the banner refresh after page loads, dismissals and installations, the installation
// started from the banner, and the what's-new offer. Each binds the functions of check.h to the
// real updater, the shell's dialog and page, the blocking pool's sleep and standard error.
#pragma once

#include <array>
#include <asio/awaitable.hpp>
#include <string>
#include <string_view>

#include "app/app.h"

namespace tpn::update {

// Starts the check task on the runtime; it is never awaited or cancelled.
void start_update_check(const App& app);

// Brings the update banner of the main window's current page in line with UpdateState.
void refresh_update_banner(const App& app);

// The script that refresh_update_banner() evaluates, or an empty text when UpdateState has no
// pending update: for a caller that evaluates it together with its own.
std::string update_banner_refresh(const App& app);

// The banner's "Nanti": hides the banner for now.
void dismiss_update_banner(const App& app);

// The banner's "Update sekarang" / "Coba lagi": installs in a task of its own.
void start_update_installation(const App& app);

// Installs the pending update (the dialog path awaits this).
asio::awaitable<void> install_pending_update(App app);

// The changes of this version, in display order, for the what's-new panel.
inline constexpr std::array<std::string_view, 4> kWhatsNew = {
    "Menu Afiliasi TPN kini bisa dibuka langsung di aplikasi desktop.",
    "Tombol tutorial akses pasar di TPN kini bisa dibuka langsung di aplikasi.",
    "Tangkapan layar grafik dan simpanan lain dari TPN kini otomatis masuk ke folder Downloads, "
    "lengkap dengan tombol \"Buka\" dan \"Folder\".",
    "Pemberitahuan update kini menampilkan daftar perubahan tiap versi baru.",
};

// Offers the what's-new panel in the main window's current page, unless acknowledged.
void offer_whats_new(const App& app);

// The script that offers the panel, or an empty text once it is acknowledged: for a caller
// that evaluates it together with its own.
std::string whats_new_offer(const App& app);

}  // namespace tpn::update
