// Writes one built script to standard output, for the browser tests:
//   webui_script_dump bridge | domain (the service domain the client is built for)
//   webui_script_dump mark <n> | guarded <n> | string <text>
//   webui_script_dump toast <ok|failed> <name> <trigger>
//   webui_script_dump banner <version> <state> <trigger>
//   webui_script_dump whatsnew <version> <trigger> [<item> ...]
//   webui_script_dump errorpage <what> <address> <retry>   (the error page's markup)
//   webui_script_dump whatsnew-release <trigger> (this version and its own list of changes)
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/config.h"
#include "app/service.h"
#include "update/update.h"
#include "webui/error_page.h"
#include "webui/scripts.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const std::string_view kind = args.empty() ? "" : args[0];
  if (kind == "bridge" && args.size() == 1) {
    std::cout << tpn::webui::bridge_script();
  } else if (kind == "domain" && args.size() == 1) {
    std::cout << tpn::kServiceDomain;
  } else if (kind == "string" && args.size() == 2) {
    std::cout << tpn::webui::js_string(args[1]);
  } else if (kind == "mark" && args.size() == 2) {
    std::cout << tpn::webui::mark_script(std::stoull(std::string(args[1])));
  } else if (kind == "guarded" && args.size() == 2) {
    std::cout << tpn::webui::guarded_overlay_script(std::stoull(std::string(args[1])));
  } else if (kind == "toast" && args.size() == 4) {
    std::cout << tpn::webui::download_toast_script(args[1] == "ok", args[2], args[3]);
  } else if (kind == "banner" && args.size() == 4) {
    std::cout << tpn::webui::update_banner_script(args[1], args[2], args[3]);
  } else if (kind == "whatsnew" && args.size() >= 3) {
    const std::vector<std::string_view> items(args.begin() + 3, args.end());
    std::cout << tpn::webui::whats_new_script(args[1], items, args[2]);
  } else if (kind == "errorpage" && args.size() == 4) {
    std::cout << tpn::webui::error_page_html({args[1], args[2], args[3]});
  } else if (kind == "whatsnew-release" && args.size() == 2) {
    std::cout << tpn::webui::whats_new_script(tpn::build_config().version, tpn::update::kWhatsNew,
                                              args[1]);
  } else {
    std::fputs(
        "usage: webui_script_dump bridge | domain | mark <n> | guarded <n> | string <text> |\n"
        "       toast <ok|failed> <name> <trigger> | banner <version> <state> <trigger> |\n"
        "       whatsnew <version> <trigger> [<item>...] | whatsnew-release <trigger> |\n"
        "       errorpage <what> <address> <retry>\n",
        stderr);
    return 2;
  }
  return 0;
}
