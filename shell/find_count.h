// The find bar's count of matches, "current/total" ("1/3"). The web view's find controller
// reports only how many matches there are and moves around them in order, wrapping at the
// ends; which one is selected is kept here.
#pragma once

#include <string>

namespace tpn::find {

struct Count {
  unsigned total = 0;
  unsigned current = 0;  // 1-based; 0 while there is no match
};

// A new search found `total` matches: the first is selected.
Count searched(unsigned total);
// The next or the previous match, wrapping around.
Count next(Count c);
Count previous(Count c);
// "1/3"; "0/0" when nothing matches; "" before anything is searched for (an empty text).
std::string label(Count c, bool have_text);

}  // namespace tpn::find
