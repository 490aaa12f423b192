/*
 * Steps a 1-based position through the matches and wraps at both ends: after 3/3 comes 1/3, before
 * 1/3 comes 3/3, and no matches gives 0/0.
 */
#include "shell/find_count.h"

namespace tpn::find {

Count searched(unsigned total) {
  return Count{total, total > 0 ? 1u : 0u};
}

Count next(Count c) {
  if (c.total == 0) return {};
  c.current = c.current >= c.total ? 1 : c.current + 1;
  return c;
}

Count previous(Count c) {
  if (c.total == 0) return {};
  c.current = c.current <= 1 ? c.total : c.current - 1;
  return c;
}

std::string label(Count c, bool have_text) {
  if (!have_text) return "";
  return std::to_string(c.current) + "/" + std::to_string(c.total);
}

}  // namespace tpn::find
