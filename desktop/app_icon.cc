#include "desktop/app_icon.h"

#include <array>

namespace tpn {

// Defined by the source that the build generates from the rendered images.
namespace icon_data {
std::span<const unsigned char> icon_16();
std::span<const unsigned char> icon_32();
std::span<const unsigned char> icon_48();
std::span<const unsigned char> icon_64();
std::span<const unsigned char> icon_128();
std::span<const unsigned char> icon_256();
}  // namespace icon_data

std::span<const IconImage> app_icon_images() {
  static const std::array<IconImage, 6> images = {{
      {16, icon_data::icon_16()},
      {32, icon_data::icon_32()},
      {48, icon_data::icon_48()},
      {64, icon_data::icon_64()},
      {128, icon_data::icon_128()},
      {256, icon_data::icon_256()},
  }};
  return images;
}

}  // namespace tpn
