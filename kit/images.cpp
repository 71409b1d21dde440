// Image handles and the colour key that each load binds.
#include "kit/kit.h"
#include "kit/kit_state.h"

#include <new>

namespace kit {

State& Kit() {
  static State state;
  return state;
}

}  // namespace kit

using kit::Kit;

int SetColorKey(int red, int green, int blue) {
  if (red < 0 || red > 255 || green < 0 || green > 255 || blue < 0 || blue > 255) return -1;
  Kit().colorKey = static_cast<std::uint32_t>(red << 16 | green << 8 | blue);
  return 0;
}

// flags has no meaning of its own here; every image is read as it is.
int LoadImageFile(const char* path, int /*flags*/) {
  std::string why;
  auto& images = Kit().images;
  try {
    auto image = kit::DecodeImageFile(path, Kit().colorKey, why);
    if (image) {
      images.push_back(std::move(image));
      return static_cast<int>(images.size() - 1);
    }
  } catch (const std::bad_alloc&) {
    why = "out of memory";
  }
  kit::LogLine("Image load failed: %s: %s", path ? path : "(null)", why.c_str());
  return -1;
}
