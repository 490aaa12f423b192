// The four shared state records. Each is created once at start-up, lives in memory only and
// guards its own data: optional contents under a lock held only to take, replace or copy;
// flags as atomics. No lock is ever held across a call into the shell, a dialog or a wait.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/update_record.h"

namespace tpn {

// A lock-guarded optional value: the building block of the records below.
template <typename T>
class Guarded {
 public:
  void replace(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  std::optional<T> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, std::nullopt);
  }
  std::optional<T> copy() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;
};

// One Google sign-in handed to the system browser and waiting for its hand-back.
struct PendingLogin {
  std::string verifier;  // 43-character unpadded base64url code verifier
  std::string origin;    // serialised origin of the sign-in URL, or "null"
  std::chrono::steady_clock::time_point created;
};

struct LoginState {
  Guarded<PendingLogin> pending;
};

struct LastDownloadState {
  Guarded<std::filesystem::path> path;
};

struct WhatsNewState {
  std::atomic<bool> acknowledged{false};
};

// The pending update is only ever replaced, never cleared. `installing` guards against two
// installations at once.
struct UpdateState {
  Guarded<Update> pending_update;
  std::atomic<bool> banner_dismissed{false};
  std::atomic<bool> installing{false};
};

}  // namespace tpn
