// The application handle: a cheap, clonable reference to the running application through
// which handlers, threads and tasks reach the configuration, the state records, the page
// counter and the runtime. Every closure holds its own clone.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "app/config.h"
#include "app/runtime.h"
#include "app/state.h"

namespace tpn {

struct AppCore {
  explicit AppCore(Config c) : config(std::move(c)) {}

  const Config config;
  // The shared state records, in their order of registration.
  LoginState login;
  LastDownloadState last_download;
  WhatsNewState whats_new;
  UpdateState update;
  // Finished page loads of the main window (never decreased).
  std::atomic<std::uint64_t> page_counter{0};
  Runtime& runtime = process_runtime();
};

using App = std::shared_ptr<AppCore>;

}  // namespace tpn
