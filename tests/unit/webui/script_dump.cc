// Writes one built script to standard output, for the browser tests:
//   webui_script_dump mark <n> | guarded <n> | string <text> | toast <ok|failed> <name> <trigger>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "webui/scripts.h"

int main(int argc, char** argv) {
  if (argc == 5 && std::string_view(argv[1]) == "toast") {
    std::cout << tpn::webui::download_toast_script(std::string_view(argv[2]) == "ok", argv[3],
                                                   argv[4]);
    return 0;
  }
  if (argc != 3) {
    std::fputs(
        "usage: webui_script_dump mark <n> | guarded <n> | string <text> |"
        " toast <ok|failed> <name> <trigger>\n",
        stderr);
    return 2;
  }
  const std::string_view kind = argv[1];
  if (kind == "string") {
    std::cout << tpn::webui::js_string(argv[2]);
    return 0;
  }
  const std::uint64_t n = std::stoull(argv[2]);
  if (kind == "mark") {
    std::cout << tpn::webui::mark_script(n);
  } else if (kind == "guarded") {
    std::cout << tpn::webui::guarded_overlay_script(n);
  } else {
    std::fputs("unknown script kind\n", stderr);
    return 2;
  }
  return 0;
}
