// The application icon as PNG images at several square sizes, rendered at build time from
// desktop/icon.svg and embedded in the executable: the shell makes them the window's icon, so
// the window shows the launcher's icon even when the client runs from its build folder.
#pragma once

#include <span>

namespace tpn {

struct IconImage {
  int size = 0;  // width and height in pixels
  std::span<const unsigned char> png;
};

// From the smallest to the largest.
std::span<const IconImage> app_icon_images();

}  // namespace tpn
