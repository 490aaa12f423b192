// The client's entry point: builds the configuration record, the application handle with its
// state records and runtime, and hands the shell the setup step.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/text.h"
#include "client/setup.h"
#include "desktop/app_icon.h"
#include "shell/shell.h"
#include "window/permissions.h"

namespace {

// The command line's own options; anything else (a "tpn-app:" link) goes to the window.
bool asked_for(int argc, char** argv, std::string_view option) {
  for (int i = 1; i < argc; ++i) {
    if (option == argv[i]) return true;
  }
  return false;
}

void print_usage(const tpn::Config& config) {
  std::printf(
      "Pemakaian: tpn-desktop [TAUTAN]\n"
      "Membuka jendela %s. TAUTAN \"tpn-app://...\" (dari tombol masuk di peramban)\n"
      "diteruskan ke jendela yang sudah terbuka.\n"
      "\n"
      "  --version   tampilkan nama dan versi aplikasi, lalu keluar\n"
      "  --help      tampilkan bantuan ini, lalu keluar\n",
      config.product_name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  auto app = std::make_shared<tpn::AppCore>(tpn::build_config());
  // Answered here, before anything reaches a running instance or the display.
  if (asked_for(argc, argv, "--help") || asked_for(argc, argv, "-h")) {
    print_usage(app->config);
    return 0;
  }
  if (asked_for(argc, argv, "--version")) {
    std::printf("%s %s\n", app->config.product_name.c_str(), app->config.version.c_str());
    return 0;
  }

  tpn::shell::RunOptions options;
  options.app_id = app->config.app_id;
  options.asset_scheme = std::string(tpn::kAssetScheme);
  options.find_asset = [](std::string_view path) -> std::optional<tpn::shell::Asset> {
    auto asset = tpn::find_asset(path);
    if (!asset) return std::nullopt;
    return tpn::shell::Asset{std::move(asset->bytes), std::string(asset->content_type)};
  };
  options.app_name = app->config.product_name;
  for (const tpn::IconImage& icon : tpn::app_icon_images()) options.icon_pngs.push_back(icon.png);
  // The member's answers to permission prompts; without a home folder nothing is remembered
  // beyond the run.
  auto permissions = std::make_shared<tpn::permissions::Store>(
      tpn::permissions::answers_file(app->config.app_id).value_or(std::filesystem::path()));
  options.decide_permission = [permissions](const tpn::shell::PermissionRequest& request) {
    return permissions->decide(request);
  };
  options.permission_answered = [permissions](const std::string& host, bool allow) {
    permissions->answered(host, allow);
  };
  options.notification_answers = [permissions] { return permissions->answers(); };
  options.first_start = [](std::vector<std::string> args) { tpn::on_first_start(std::move(args)); };
  options.second_start = [app](std::vector<std::string> args, std::string cwd) {
    tpn::on_second_start(app, std::move(args), std::move(cwd));
  };
  options.setup = [app] { return tpn::setup(app); };

  const tpn::shell::RunResult result = tpn::shell::run(argc, argv, std::move(options));
  if (result.error) {
    // A start that cannot be made (no display, no session bus) is an ordinary failure: one line
    // and status 1, no core dump or crash report.
    std::fprintf(stderr, "gagal menjalankan aplikasi TPN: %s\n",
                 tpn::text::one_line(*result.error).c_str());
    std::fflush(nullptr);
    std::_Exit(1);
  }
  // Background tasks and the start-page thread are not waited for.
  std::fflush(nullptr);
  std::_Exit(result.status);
}
