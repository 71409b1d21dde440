// Image handles, the colour key that each load binds, and what an image keeps for drawing.
#include "kit/kit.h"
#include "kit/kit_state.h"

#include <ctime>
#include <new>

namespace kit {

State& Kit() {
  static State state;
  return state;
}

void ApplyKey(Image& image, std::uint32_t colorKey) {
  image.colorKey = colorKey;
  for (std::uint32_t& pixel : image.argb) {
    const std::uint32_t rgb = pixel & 0xFFFFFF;
    pixel = rgb | (rgb == colorKey ? 0u : 0xFF000000u);
  }
}

void PrepareImage(Image& image) {
  image.rgb565.resize(image.argb.size());
  ToRgb565Row(image.argb.data(), image.rgb565.data(), image.argb.size());
  image.runs.clear();
  image.rowRuns.assign(1, 0);
  const auto width = static_cast<std::size_t>(image.width);
  for (std::size_t row = 0; row < static_cast<std::size_t>(image.height); ++row) {
    const std::uint32_t* argb = image.argb.data() + row * width;
    std::size_t x = 0;
    while (x < width) {
      const std::uint32_t alpha = argb[x] >> 24;
      if (alpha == 0) {
        ++x;
        continue;
      }
      const bool blend = alpha != 255;
      const std::size_t start = x;
      while (x < width && (argb[x] >> 24) != 0 && ((argb[x] >> 24) != 255) == blend) ++x;
      image.runs.push_back(Run{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(x), blend});
    }
    image.rowRuns.push_back(static_cast<std::uint32_t>(image.runs.size()));
  }
}

namespace {

// Where times are kept in whole seconds (two on FAT), a rewrite in the same step leaves size
// and time as they were: a file changed that recently is not told apart, so it is not shared.
constexpr std::int64_t kCoarsestTimeStep = 2;  // seconds

bool TellsApart(const FileId& id) {
  timespec now {};
  return clock_gettime(CLOCK_REALTIME, &now) == 0 && id.mtimeSec < now.tv_sec - kCoarsestTimeStep;
}

// A file loaded before is not decoded again: its image is shared when the coverage is the
// same (own alpha, or the same key), else copied and keyed anew.
std::shared_ptr<const Image> LoadedBefore(const FileId& id, std::uint32_t colorKey) {
  for (const auto& image : Kit().images) {
    if (!image || !(image->file == id)) continue;
    if (image->ownAlpha || image->colorKey == colorKey) return image;
    auto rekeyed = std::make_shared<Image>(*image);
    ApplyKey(*rekeyed, colorKey);
    PrepareImage(*rekeyed);
    return rekeyed;
  }
  return nullptr;
}

}  // namespace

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
  const std::uint32_t colorKey = Kit().colorKey;
  try {
    kit::ImageFile opened;
    std::shared_ptr<const kit::Image> image;
    if (kit::OpenImageFile(path, opened, why)) {
      const bool shareable = kit::TellsApart(opened.id);
      if (shareable) image = kit::LoadedBefore(opened.id, colorKey);
      if (!image) {
        std::shared_ptr<kit::Image> decoded = kit::DecodeImageFile(opened, colorKey, why);
        if (decoded) {
          decoded->colorKey = colorKey;
          if (shareable) decoded->file = opened.id;
          kit::PrepareImage(*decoded);
          image = std::move(decoded);
        }
      }
    }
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
