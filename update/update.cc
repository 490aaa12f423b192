#include "update/update.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/files.h"
#include "app/service.h"
#include "shell/shell.h"
#include "update/check.h"
#include "update/install.h"
#include "update/updater.h"
#include "webui/scripts.h"

namespace tpn::update {
namespace {

ShowBanner banner_in_main_window() {
  return [trigger = command_url(kUpdatePath)](std::string_view version, std::string_view state) {
    if (!shell::window_exists(kMainWindowLabel)) return;
    shell::eval(kMainWindowLabel, webui::update_banner_script(version, state, trigger));
  };
}

void write_line(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

InstallOps install_ops(const App& app) {
  InstallOps ops;
  ops.install = [config = &app->config](const Update& u) -> Status {
    // Taken at start: once the executable is replaced the running file has no name.
    const std::string exe = shell::executable_path();
    auto updater = obtain_updater(*config);
    if (!updater) return updater.error();
    return download_and_install(*updater, u, path_from_utf8(exe));
  };
  ops.show_banner = banner_in_main_window();
  ops.restart = [] { (void)shell::relaunch(shell::executable_path()); };
  ops.write_line = write_line;
  return ops;
}

}  // namespace

void refresh_update_banner(const App& app) {
  refresh_banner(app->update, banner_in_main_window());
}

std::string update_banner_refresh(const App& app) {
  std::string script;
  refresh_banner(app->update, [&script](std::string_view version, std::string_view state) {
    script = webui::update_banner_script(version, state, command_url(kUpdatePath));
  });
  return script;
}

void dismiss_update_banner(const App& app) {
  // The flag is set before the refresh because the refresh works out the banner from the state; in
  // the other order the banner would stay visible.
  app->update.banner_dismissed.exchange(true);
  refresh_update_banner(app);
}

// App is taken by value so that the coroutine frame holds its own copy across suspensions; a
// reference could dangle once the caller has returned.
asio::awaitable<void> install_pending_update(App app) {
  co_await install_pending(app->runtime, app->update, install_ops(app));
}

void start_update_installation(const App& app) {
  spawn(app->runtime, [app]() -> asio::awaitable<void> { co_await install_pending_update(app); });
}

void start_update_check(const App& app) {
  remove_stale_install_files(path_from_utf8(shell::executable_path()));
  CheckOps ops;
  ops.check = [config = &app->config]() -> Result<std::optional<Update>> {
    auto updater = obtain_updater(*config);
    if (!updater) return updater.error();
    return selfupdate::check(*updater);
  };
  ops.ask = [](const std::string& title, const std::string& message) {
    return shell::message_dialog(shell::MessageDialog{std::string(kMainWindowLabel), title, message,
                                                      std::string(kConfirmButton),
                                                      std::string(kCancelButton)});
  };
  ops.install = [app]() { return install_pending_update(app); };
  ops.show_banner = banner_in_main_window();
  ops.sleep = [](std::chrono::seconds d) { return sleep_for(d); };
  ops.write_line = write_line;
  spawn(app->runtime, [app, ops = std::move(ops)]() mutable -> asio::awaitable<void> {
    co_await check_task(app->runtime, app->update, std::move(ops));
  });
}

std::string whats_new_offer(const App& app) {
  if (app->whats_new.acknowledged.load()) return {};
  return webui::whats_new_script(app->config.version, kWhatsNew, command_url(kWhatsNewOkPath));
}

void offer_whats_new(const App& app) {
  if (auto script = whats_new_offer(app); !script.empty()) shell::eval(kMainWindowLabel, script);
}

}  // namespace tpn::update
