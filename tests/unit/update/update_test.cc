// The update subsystem's page side through the shell: the banner refresh and the what's-new
// offer evaluate the built scripts in the main window.
#include "update/update.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/unit/support/fake_shell.h"
#include "update/install.h"
#include "webui/scripts.h"

namespace {

// The executable's path comes from the shell as UTF-8 text: it must be converted on purpose, as
// a narrow string made into a path implicitly is read in the ANSI code page on Windows.
template <class T>
concept CleansUpBeside = requires(const T& exe) {
  tpn::update::remove_stale_install_files(exe);
};
static_assert(CleansUpBeside<std::filesystem::path>);
static_assert(!CleansUpBeside<std::string>);
static_assert(!CleansUpBeside<const char*>);

using tpn::shell::fake::calls;

// Drives the page functions through the fake shell and compares the scripts evaluated in "main".
// The two refreshes before a release is pending must log nothing, first without a window and then
// with one.
TEST(UpdatePage, BannerAndPanelGoToTheMainWindowWithTheirCommandUrls) {
  tpn::shell::fake::reset();
  auto app = std::make_shared<tpn::AppCore>(tpn::build_config());

  tpn::update::refresh_update_banner(app);
  tpn::shell::fake::open_window("main");
  tpn::update::refresh_update_banner(app);
  EXPECT_TRUE(calls().empty()) << "no banner before a release is found";

  app->update.pending_update.replace({"1.4.0", "1.3.0", {}, {}, "https://dl/x", "c2ln", ""});
  tpn::update::refresh_update_banner(app);
  tpn::update::dismiss_update_banner(app);
  tpn::update::offer_whats_new(app);
  app->whats_new.acknowledged = true;
  // Adds no line: once acknowledged, the panel is not offered again, so four calls give three
  // scripts.
  tpn::update::offer_whats_new(app);

  const std::string trigger = "https://tirtapasarnusa.id/__tpn_app_update__";
  // The expected lines come from the same script builders, so this checks window, version, state
  // and command address, not the script text.
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         "eval main " + tpn::webui::update_banner_script("1.4.0", "ready", trigger),
                         "eval main " + tpn::webui::update_banner_script("1.4.0", "hide", trigger),
                         "eval main " + tpn::webui::whats_new_script(
                                            "1.3.0", tpn::update::kWhatsNew,
                                            "https://tirtapasarnusa.id/__tpn_app_whats_new_ok__"),
                     }));
  // Pins the fourth entry of the list, so a reordering or new wording has to be matched here.
  EXPECT_EQ(tpn::update::kWhatsNew[3],
            "Pemberitahuan update kini menampilkan daftar perubahan tiap versi baru.");
}

}  // namespace
