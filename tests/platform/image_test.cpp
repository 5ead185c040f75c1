/*
 * Checks PNG encoding and decoding, and drawing into a bitmap, by comparing exact pixels. Images
 * are built in memory with filled and set, then passed through encodePNG and decodeImage or drawn
 * into a BitmapContext, whose makeImage result is compared whole or read back with at. Pixels are
 * four bytes, red, green, blue, alpha, with rows stored from the top, while drawing rectangles
 * measure y from the bottom. The helpers do no range checks, so coordinates must lie inside the
 * image.
 */
#include "platform/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace tolka::platform {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

constexpr Pixel kRed{255, 0, 0, 255};
constexpr Pixel kGreen{0, 255, 0, 255};
constexpr Pixel kBlue{0, 0, 255, 255};
constexpr Pixel kWhite{255, 255, 255, 255};
constexpr Pixel kClear{0, 0, 0, 0};

Image filled(std::size_t width, std::size_t height, Pixel pixel) {
  Image image{width, height, Bytes(width * height * pixel.size())};
  // The index modulo 4 repeats the pixel's channels through the buffer: byte 6 gets channel 2, the
  // blue of the second pixel.
  for (std::size_t i = 0; i < image.rgba.size(); ++i) image.rgba[i] = pixel[i % pixel.size()];
  return image;
}

void set(Image& image, std::size_t x, std::size_t y, Pixel pixel) {
  // Rows are packed without padding, so in a 3-wide image pixel (1, 1) starts at byte (1 * 3 + 1)
  // * 4 = 16.
  std::copy(pixel.begin(), pixel.end(), image.rgba.begin() + static_cast<long>((y * image.width + x) * 4));
}

// x, y from the top left of the image.
Pixel at(const Image& image, std::size_t x, std::size_t y) {
  Pixel pixel;
  std::copy_n(image.rgba.begin() + static_cast<long>((y * image.width + x) * 4), 4, pixel.begin());
  return pixel;
}

TEST(Image, EncodeDecodeRoundTripKeepsEveryPixel) {
  Image image = filled(3, 2, kWhite);
  set(image, 0, 0, kRed);
  set(image, 2, 0, Pixel{10, 20, 30, 128});
  set(image, 1, 1, kClear);
  const std::optional<Bytes> png = encodePNG(image);
  ASSERT_TRUE(png);
  // Must stop the test when it fails, since the next line reads eight bytes, the fixed PNG
  // signature.
  ASSERT_GE(png->size(), 8u);
  EXPECT_EQ(Bytes(png->begin(), png->begin() + 8), (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}));

  const std::optional<ImageProperties> properties = imageProperties(*png);
  ASSERT_TRUE(properties);
  EXPECT_EQ(properties->pixelWidth, 3u);
  EXPECT_EQ(properties->pixelHeight, 2u);
  // An empty result also fails here. The half-transparent pixel must return with its exact colour,
  // so a round trip that rounds colour through alpha would show.
  EXPECT_EQ(decodeImage(*png), image);
}

TEST(Image, BytesThatAreNoPngGiveNothing) {
  const Bytes text{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  EXPECT_FALSE(imageProperties(text));
  EXPECT_FALSE(decodeImage(text));
  EXPECT_FALSE(imageProperties(Bytes{}));

  // A cut-off file still has its header, but its pixels do not decode.
  Bytes cut = *encodePNG(filled(64, 64, kRed));
  // The closing IEND chunk takes 12 bytes, so dropping 20 also cuts into the chunk before it.
  cut.resize(cut.size() - 20);
  EXPECT_TRUE(imageProperties(cut));
  EXPECT_FALSE(decodeImage(cut));
}

TEST(Image, EncodingRefusesAMalformedImage) {
  EXPECT_FALSE(encodePNG(Image{0, 0, {}}));
  // A 2 by 2 image needs 16 bytes; this one is a single byte short.
  EXPECT_FALSE(encodePNG(Image{2, 2, Bytes(15, 0)}));
}

TEST(Image, ContextRefusesEmptyAndHugeBitmaps) {
  EXPECT_FALSE(BitmapContext::create(0, 10));
  EXPECT_FALSE(BitmapContext::create(10, 0));
  EXPECT_FALSE(BitmapContext::create(100000, 100000));
  const std::optional<BitmapContext> context = BitmapContext::create(2, 3);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->makeImage(), filled(2, 3, kClear));
}

// The origin is at the bottom left: a rectangle at y = 2 of a 6-high bitmap covers rows 2 and 3 from the
// top, and the image's top row lands at the rectangle's top edge.
TEST(Image, DrawsScaledIntoARectangleWithTheOriginAtTheBottomLeft) {
  std::optional<BitmapContext> context = BitmapContext::create(8, 6);
  ASSERT_TRUE(context);
  context->drawImage(Rect{{0, 0}, {8, 6}}, filled(1, 1, kWhite));
  Image twoRows = filled(2, 2, kGreen);
  set(twoRows, 0, 0, kRed);
  set(twoRows, 1, 0, kBlue);
  // Doubled in width only: source column 0 covers x 2 and 3, column 1 covers x 4 and 5, and each
  // source row fills one row.
  context->drawImage(Rect{{2, 2}, {4, 2}}, twoRows);
  const Image out = context->makeImage();

  for (std::size_t y = 0; y < 6; ++y) {
    for (std::size_t x = 0; x < 8; ++x) {
      Pixel expected = kWhite;
      if (x >= 2 && x < 6 && y == 2) expected = x < 4 ? kRed : kBlue;
      if (x >= 2 && x < 6 && y == 3) expected = kGreen;
      EXPECT_EQ(at(out, x, y), expected) << "pixel " << x << "," << y;
    }
  }
}

TEST(Image, DrawingCompositesSourceOverAndClipsAtTheEdges) {
  std::optional<BitmapContext> context = BitmapContext::create(4, 4);
  ASSERT_TRUE(context);
  context->drawImage(Rect{{0, 0}, {4, 4}}, filled(1, 1, kRed));
  // Drawn one to one, hanging off the bitmap's left and bottom edges: only the overlay's top-right
  // quarter lands on the bitmap's bottom-left quarter.
  Image overlay = filled(4, 4, kClear);
  set(overlay, 2, 0, kGreen);
  set(overlay, 3, 1, Pixel{0, 0, 255, 128});
  set(overlay, 0, 3, kGreen);
  // Overlay pixel (x, y) lands at (x - 2, y + 2) counted from the top left: green (2, 0) goes to
  // (0, 2), half-transparent blue (3, 1) to (1, 3), and green (0, 3) falls outside.
  context->drawImage(Rect{{-2, -2}, {4, 4}}, overlay);
  const Image out = context->makeImage();

  for (std::size_t y = 0; y < 4; ++y) {
    for (std::size_t x = 0; x < 4; ++x) {
      Pixel expected = kRed;  // transparent source pixels leave what is under them
      if (x == 0 && y == 2) expected = kGreen;
      // Alpha 128 over opaque red gives blue 128 and leaves red 255 - 128 = 127; the result stays
      // opaque.
      if (x == 1 && y == 3) expected = Pixel{127, 0, 128, 255};
      EXPECT_EQ(at(out, x, y), expected) << "pixel " << x << "," << y;
    }
  }
}

TEST(Image, DrawingDownscalesAndIgnoresEmptyRectangles) {
  std::optional<BitmapContext> context = BitmapContext::create(2, 1);
  ASSERT_TRUE(context);
  // Each target pixel covers a 2 by 2 block of one colour, so averaging or picking a sample gives
  // the same answer.
  Image wide = filled(4, 2, kRed);
  for (std::size_t y = 0; y < 2; ++y) {
    set(wide, 2, y, kBlue);
    set(wide, 3, y, kBlue);
  }
  context->drawImage(Rect{{0, 0}, {2, 1}}, wide);
  context->drawImage(Rect{{0, 0}, {0, 1}}, filled(1, 1, kGreen));
  // Zero width and negative height must both draw nothing; otherwise green would replace the
  // colours checked below.
  context->drawImage(Rect{{0, 0}, {2, -1}}, filled(1, 1, kGreen));
  const Image out = context->makeImage();
  EXPECT_EQ(at(out, 0, 0), kRed);
  EXPECT_EQ(at(out, 1, 0), kBlue);
}

}  // namespace
}  // namespace tolka::platform
