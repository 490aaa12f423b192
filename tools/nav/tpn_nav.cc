// tpn-nav: prints what the client's navigation policy would do with each URL on standard input.
// Performs no effect: nothing is opened, no random bytes are drawn, no state is kept.
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "url/url.h"
#include "window/navigation.h"

namespace {

constexpr std::string_view kHelp = R"(Usage: tpn-nav [--help]

Reads URLs from standard input, one per line, and prints for each one line:
the navigation decision, a tab, and the new-window decision. Nothing is carried
out: no browser is opened, no command runs, no sign-in state is touched.

Navigation decision (a top-level navigation of the main window):
  allow                              loads in the window, no loading overlay
  allow overlay                      loads in the window, loading overlay started
  refuse command update              update installation starts
  refuse command update later        update banner dismissed
  refuse command open-download       last download opened
  refuse command open-download dir   last download shown in its folder
  refuse command whats-new-ok        what's-new notice acknowledged
  refuse google-handoff              sign-in moved to the system browser
  refuse local-login                 local login page shown 50 ms later
  refuse open-external URL           overlay removed, URL handed to the system opener
  refuse                             overlay removed, nothing opened

New-window decision (a page asks for a new window; none is ever created):
  google-handoff                     sign-in moved to the system browser (when
                                     the top frame's own document asked; any
                                     other frame's request: none)
  deferred URL                       main window navigated to URL 50 ms later
  open-external URL                  URL handed to the system opener
  none                               nothing happens

URL in the output is the serialised form of the parsed input. A line that is
not a URL is refused ("refuse" and "none"). A trailing carriage return is
ignored.
)";

}  // namespace

int main(int argc, char** argv) {
  // The first argument settles the run: help returns 0, anything else returns 2. Standard input is
  // therefore read only when the tool is started without arguments.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kHelp;
      return 0;
    }
    std::cerr << "tpn-nav: unknown argument: " << arg << "\n(try --help)\n";
    return 2;
  }
  // This has to come before the first use of the standard streams; the writes above do not
  // conflict with it, because both of those paths return.
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    // getline removes only the line feed, so a line ending in CR LF still carries its CR. One is
    // dropped at most: "a\r\r" reaches the parser as "a\r".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Empty lines and text that is not a URL go through here as well instead of being skipped, so
    // output line n belongs to input line n. The single parse result feeds both decisions.
    const auto parsed = tpn::url::parse(line);
    std::cout << tpn::nav::describe(tpn::nav::decide_navigation(parsed, 0)) << '\t'
              << tpn::nav::describe_new_window(tpn::nav::decide_new_window(parsed)) << '\n';
  }
  // A refused URL is an ordinary result and does not change the status; 1 reports that the output
  // stream has gone bad.
  return std::cout.good() ? 0 : 1;
}
