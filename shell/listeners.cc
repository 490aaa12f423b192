/*
 * Both functions only queue work, so the listener map is touched on the event-loop thread alone
 * and needs no lock; an event without listeners is dropped.
 */
#include "shell/listeners.h"

#include "shell/shell.h"

namespace tpn::shell {

void listen(std::string event, std::function<void(const std::string&)> handler) {
  post([event = std::move(event), handler = std::move(handler)]() mutable {
    loop_listeners().by_event[std::move(event)].push_back(std::move(handler));
  });
}

void emit(std::string event, std::string payload) {
  post([event = std::move(event), payload = std::move(payload)] {
    const Listeners& listeners = loop_listeners();
    const auto it = listeners.by_event.find(event);
    if (it == listeners.by_event.end()) return;
    // A handler that calls listen() only queues the addition, so this vector does not change
    // during the loop.
    for (const auto& handler : it->second) handler(payload);
  });
}

}  // namespace tpn::shell
