// Image I/O and the bitmap redraw: PNG properties, decoding and encoding, and a drawing context with the
// platform's bottom-left origin and source-over compositing. One function per platform call; never throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/geometry.h"

namespace tolka::platform {

using Bytes = std::vector<std::uint8_t>;

// A decoded image: rows top to bottom, 4 bytes a pixel (red, green, blue, alpha), alpha not premultiplied.
struct Image {
  std::size_t width = 0;
  std::size_t height = 0;
  Bytes rgba;
  friend bool operator==(const Image&, const Image&) = default;
};

struct ImageProperties {
  std::size_t pixelWidth = 0;
  std::size_t pixelHeight = 0;
};

// CGImageSourceCopyPropertiesAtIndex: the pixel size from the header; none when the bytes are no PNG.
std::optional<ImageProperties> imageProperties(const Bytes& data);

// CGImageSourceCreateImageAtIndex: none when the bytes do not decode.
std::optional<Image> decodeImage(const Bytes& data);

// CGImageDestination with "public.png" and one image: none when encoding fails.
std::optional<Bytes> encodePNG(const Image& image);

// CGBitmapContextCreate with 8 bits per component, sRGB, premultiplied alpha last; the origin is at the
// bottom left, as in the platform's drawing.
class BitmapContext {
 public:
  // None for an empty or unreasonably large bitmap, or when its memory cannot be had.
  static std::optional<BitmapContext> create(std::size_t width, std::size_t height);

  // CGContextDrawImage: `image` scaled into `rect` (points = pixels, bottom-left origin), composited
  // source-over; what falls outside the bitmap is clipped.
  void drawImage(const Rect& rect, const Image& image);

  // CGBitmapContextCreateImage.
  Image makeImage() const;

 private:
  BitmapContext(std::size_t width, std::size_t height, Bytes premultiplied);
  std::size_t width_;
  std::size_t height_;
  Bytes premultiplied_;
};

}  // namespace tolka::platform
