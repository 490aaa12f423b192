// The named events behind shell::listen and shell::emit, the same for every shell: listeners
// are kept on the event-loop thread, and both subscribing and emitting are posted there, so an
// emit queued before a subscription is not heard by it. A shell compiles listeners.cc with its
// own files and gives the record through loop_listeners().
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tpn::shell {

struct Listeners {
  std::map<std::string, std::vector<std::function<void(const std::string& payload)>>, std::less<>>
      by_event;
};

// The shell's listeners; event-loop thread only.
Listeners& loop_listeners();

}  // namespace tpn::shell
