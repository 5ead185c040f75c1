/*
 * Reads and writes PNG data through libpng's simplified API and redraws images into an in-memory
 * bitmap. Decoded images carry straight alpha, while the bitmap holds premultiplied alpha, so
 * drawing multiplies colours by alpha and makeImage() divides it out again. Both store rows top to
 * bottom; drawing takes bottom-left coordinates and flips them. Failures, including refused sizes
 * and failed pixel-buffer allocations, come back as an empty optional.
 */
#include "platform/image.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace tolka::platform {

namespace {

// Larger bitmaps are refused rather than allocated: far beyond any screen, and an image header can
// claim any size.
constexpr std::size_t kMaxSide = 1 << 15;
constexpr std::size_t kMaxPixels = std::size_t{1} << 26;

bool reasonable(std::size_t width, std::size_t height) {
  // The side limits are tested first, so the product stays at or below 2^30 and cannot overflow.
  // 8192 x 8192 is exactly 2^26 and passes; 8193 x 8192 is refused.
  return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

// Releases what libpng holds for the image on every path; freeing twice is harmless.
struct PngImage {
  png_image image{};
  // libpng rejects an image structure whose version is not set, so this must precede any call on
  // it.
  PngImage() { image.version = PNG_IMAGE_VERSION; }
  ~PngImage() { png_image_free(&image); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
};

// Adding 127 rounds to the nearest value instead of truncating: 255 * 128 gives 128, and 128 * 128
// gives 64.
std::uint8_t mul255(unsigned a, unsigned b) { return static_cast<std::uint8_t>((a * b + 127) / 255); }

// The first pixel whose centre lies at or beyond `edge`, clamped to [0, limit].
std::size_t firstCentreFrom(double edge, std::size_t limit) {
  // Pixel i has its centre at i + 0.5, so edge 2.5 gives 2 and edge 2.6 gives 3. Clamping comes
  // before the cast because converting a negative or oversized double to an integer is undefined.
  const double first = std::ceil(edge - 0.5);
  if (first <= 0) return 0;
  if (first >= static_cast<double>(limit)) return limit;
  return static_cast<std::size_t>(first);
}

}  // namespace

std::optional<ImageProperties> imageProperties(const Bytes& data) {
  if (data.empty()) return std::nullopt;
  PngImage png;
  // This parses the header without decoding pixels, so the size limits of decodeImage() do not
  // apply here.
  if (!png_image_begin_read_from_memory(&png.image, data.data(), data.size())) return std::nullopt;
  return ImageProperties{png.image.width, png.image.height};
}

std::optional<Image> decodeImage(const Bytes& data) {
  if (data.empty()) return std::nullopt;
  PngImage png;
  if (!png_image_begin_read_from_memory(&png.image, data.data(), data.size())) return std::nullopt;
  // The header's size is checked before the pixel buffer is allocated from it.
  if (!reasonable(png.image.width, png.image.height)) return std::nullopt;
  png.image.format = PNG_FORMAT_RGBA;
  Image image;
  image.width = png.image.width;
  image.height = png.image.height;
  try {
    image.rgba.resize(PNG_IMAGE_SIZE(png.image));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  // A row stride of 0 means tightly packed rows, which matches the width * 4 layout used when
  // drawing.
  if (!png_image_finish_read(&png.image, nullptr, image.rgba.data(), 0, nullptr)) return std::nullopt;
  return image;
}

std::optional<Bytes> encodePNG(const Image& image) {
  // libpng reads width * height * 4 bytes from the buffer without knowing its length, so a
  // mismatch must be refused here.
  if (!reasonable(image.width, image.height) || image.rgba.size() != image.width * image.height * 4) {
    return std::nullopt;
  }
  PngImage png;
  png.image.width = static_cast<png_uint_32>(image.width);
  png.image.height = static_cast<png_uint_32>(image.height);
  png.image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer libpng writes nothing and reports the needed size, which the second call
  // then fills.
  if (!png_image_write_to_memory(&png.image, nullptr, &size, 0, image.rgba.data(), 0, nullptr)) {
    return std::nullopt;
  }
  Bytes out;
  try {
    out.resize(size);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  if (!png_image_write_to_memory(&png.image, out.data(), &size, 0, image.rgba.data(), 0, nullptr)) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

BitmapContext::BitmapContext(std::size_t width, std::size_t height, Bytes premultiplied)
    : width_(width), height_(height), premultiplied_(std::move(premultiplied)) {}

std::optional<BitmapContext> BitmapContext::create(std::size_t width, std::size_t height) {
  if (!reasonable(width, height)) return std::nullopt;
  try {
    return BitmapContext(width, height, Bytes(width * height * 4, 0));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

void BitmapContext::drawImage(const Rect& rect, const Image& image) {
  if (!rect.isFinite() || rect.size.width <= 0 || rect.size.height <= 0 || image.width == 0 || image.height == 0 ||
      image.rgba.size() != image.width * image.height * 4) {
    return;
  }
  // Pixels whose centres fall inside the rectangle are painted; `up` counts rows from the bottom.
  const std::size_t left = firstCentreFrom(rect.minX(), width_);
  // The right and top bounds are exclusive, so two rectangles sharing an edge do not both paint
  // the pixels along it.
  const std::size_t right = firstCentreFrom(rect.maxX(), width_);
  const std::size_t bottom = firstCentreFrom(rect.minY(), height_);
  const std::size_t top = firstCentreFrom(rect.maxY(), height_);
  for (std::size_t up = bottom; up < top; ++up) {
    // The image's first row lies at the rectangle's top edge.
    const double v = (rect.maxY() - (static_cast<double>(up) + 0.5)) / rect.size.height;
    // Nearest-row sampling: a 2-row image drawn over y 0 to 4 gives v = 0.125 at up = 3, hence row
    // 0, and v = 0.875 at up = 0, hence row 1. The clamps absorb rounding at the edges.
    const std::size_t sourceRow =
        std::min(image.height - 1, static_cast<std::size_t>(std::max(0.0, v * static_cast<double>(image.height))));
    std::uint8_t* row = premultiplied_.data() + (height_ - 1 - up) * width_ * 4;
    const std::uint8_t* source = image.rgba.data() + sourceRow * image.width * 4;
    for (std::size_t column = left; column < right; ++column) {
      const double u = (static_cast<double>(column) + 0.5 - rect.minX()) / rect.size.width;
      const std::size_t sourceColumn =
          std::min(image.width - 1, static_cast<std::size_t>(std::max(0.0, u * static_cast<double>(image.width))));
      const std::uint8_t* s = source + sourceColumn * 4;
      std::uint8_t* d = row + column * 4;
      const unsigned alpha = s[3];
      const unsigned keep = 255 - alpha;
      // The source colour is multiplied by its alpha here, the stored one already is. The two
      // terms are at most alpha and 255 - alpha, so the sum fits a byte.
      for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>(mul255(s[c], alpha) + mul255(d[c], keep));
      d[3] = static_cast<std::uint8_t>(alpha + mul255(d[3], keep));
    }
  }
}

Image BitmapContext::makeImage() const {
  Image image{width_, height_, premultiplied_};
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    const unsigned alpha = image.rgba[i + 3];
    for (int c = 0; c < 3; ++c) {
      std::uint8_t& value = image.rgba[i + c];
      // Undoes the premultiplication with rounding: value 64 at alpha 128 becomes 128. Zero alpha
      // would divide by zero, so such pixels become black.
      value = alpha == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (value * 255u + alpha / 2) / alpha));
    }
  }
  return image;
}

}  // namespace tolka::platform
