#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "client/screen_frame.h"

namespace {

struct Rgb { int r, g, b; };

// BT.601, limited range, as the page is told.
int Luma(Rgb c) { return ((66 * c.r + 129 * c.g + 25 * c.b + 128) >> 8) + 16; }
int ChromaU(Rgb c) { return ((-38 * c.r - 74 * c.g + 112 * c.b + 128) >> 8) + 128; }
int ChromaV(Rgb c) { return ((112 * c.r - 94 * c.g - 18 * c.b + 128) >> 8) + 128; }

// A picture in memory as PipeWire hands it over: rows `stride` bytes apart,
// whatever lies past the last pixel of a row set to `padding`.
struct Picture {
  int width, height, stride;
  PixelOrder order;
  std::vector<Rgb> rgb;
  std::vector<uint8_t> bytes;
  Picture(int w, int h, int padBytes, PixelOrder o, uint8_t padding = 0xff)
      : width(w), height(h), stride(w * 4 + padBytes), order(o), rgb(static_cast<size_t>(w * h)),
        bytes(static_cast<size_t>(stride * h), padding) {}
  Rgb& at(int x, int y) { return rgb[static_cast<size_t>(y * width + x)]; }
  const uint8_t* pixels() {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        uint8_t* p = &bytes[static_cast<size_t>(y * stride + x * 4)];
        const Rgb c = at(x, y);
        const int first = order == PixelOrder::BGRx ? c.b : c.r, last = order == PixelOrder::BGRx ? c.r : c.b;
        p[0] = static_cast<uint8_t>(first), p[1] = static_cast<uint8_t>(c.g), p[2] = static_cast<uint8_t>(last);
        p[3] = 0x5a;  // neither alpha nor padding may matter
      }
    return bytes.data();
  }
  // The mean colour of the chroma block at (cx, cy): its pixels inside the picture only.
  Rgb block(int cx, int cy) {
    Rgb sum{0, 0, 0};
    int n = 0;
    for (int y = 2 * cy; y < std::min(height, 2 * cy + 2); ++y)
      for (int x = 2 * cx; x < std::min(width, 2 * cx + 2); ++x, ++n) {
        sum.r += at(x, y).r, sum.g += at(x, y).g, sum.b += at(x, y).b;
      }
    return {(sum.r + n / 2) / n, (sum.g + n / 2) / n, (sum.b + n / 2) / n};
  }
};

uint32_t Word(const std::vector<uint8_t>& m, size_t at) {
  return m[at] | m[at + 1] << 8 | m[at + 2] << 16 | static_cast<uint32_t>(m[at + 3]) << 24;
}

// The message for `p`, checked against the colours it was made of, within
// the rounding of libyuv's vector paths.
void ExpectMessageOf(Picture& p) {
  const size_t size = ScreenFrameMessageSize(p.width, p.height);
  const int cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
  ASSERT_EQ(size, 8u + static_cast<size_t>(p.width * p.height + 2 * cw * ch));
  std::vector<uint8_t> m(size);
  ASSERT_TRUE(WriteScreenFrameMessage(p.pixels(), p.width, p.height, p.stride, p.order, m.data()));
  EXPECT_EQ(Word(m, 0), static_cast<uint32_t>(p.width));
  EXPECT_EQ(Word(m, 4), static_cast<uint32_t>(p.height));
  const uint8_t* luma = m.data() + 8;
  const uint8_t* u = luma + p.width * p.height;
  const uint8_t* v = u + cw * ch;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      ASSERT_NEAR(luma[y * p.width + x], Luma(p.at(x, y)), 1) << "luma at " << x << "," << y;
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x) {
      ASSERT_NEAR(u[y * cw + x], ChromaU(p.block(x, y)), 2) << "U at " << x << "," << y;
      ASSERT_NEAR(v[y * cw + x], ChromaV(p.block(x, y)), 2) << "V at " << x << "," << y;
    }
}

struct ColourCase { const char* name; Rgb rgb; int y, u, v; };
class ScreenFrameColour : public ::testing::TestWithParam<ColourCase> {};
// Known values of each plane, in both channel orders PipeWire may give.
TEST_P(ScreenFrameColour, SolidColourGivesItsBt601Values) {
  const auto& c = GetParam();
  for (PixelOrder order : {PixelOrder::BGRx, PixelOrder::RGBx}) {
    Picture p(4, 2, 0, order);
    for (Rgb& px : p.rgb) px = c.rgb;
    std::vector<uint8_t> m(ScreenFrameMessageSize(4, 2));
    ASSERT_TRUE(WriteScreenFrameMessage(p.pixels(), 4, 2, p.stride, order, m.data()));
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(m[8 + i], c.y, 1) << c.name;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(m[16 + i], i < 2 ? c.u : c.v, 1) << c.name;
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, ScreenFrameColour, ::testing::Values(
    ColourCase{"black", {0, 0, 0}, 16, 128, 128}, ColourCase{"white", {255, 255, 255}, 235, 128, 128},
    ColourCase{"red", {255, 0, 0}, 82, 90, 240}, ColourCase{"green", {0, 255, 0}, 145, 54, 34},
    ColourCase{"blue", {0, 0, 255}, 41, 240, 110}, ColourCase{"grey", {128, 128, 128}, 126, 128, 128}));

struct SizeCase { int width, height, padBytes; PixelOrder order; };
class ScreenFrameSize : public ::testing::TestWithParam<SizeCase> {};
// Every pixel lands where the page reads it, whatever the row length, an odd
// last row or column, and the bytes past each row (set to white here).
TEST_P(ScreenFrameSize, EveryPixelInItsPlace) {
  const auto& c = GetParam();
  Picture p(c.width, c.height, c.padBytes, c.order);
  std::srand(static_cast<unsigned>(c.width * 131 + c.height));
  for (Rgb& px : p.rgb) px = {std::rand() % 256, std::rand() % 256, std::rand() % 256};
  ExpectMessageOf(p);
}
INSTANTIATE_TEST_SUITE_P(Cases, ScreenFrameSize, ::testing::Values(
    SizeCase{1, 1, 0, PixelOrder::BGRx}, SizeCase{1, 1, 12, PixelOrder::RGBx}, SizeCase{2, 2, 0, PixelOrder::BGRx},
    SizeCase{3, 3, 4, PixelOrder::BGRx}, SizeCase{5, 2, 0, PixelOrder::RGBx}, SizeCase{2, 5, 8, PixelOrder::BGRx},
    // past the widths the vector paths take at once, with a remainder
    SizeCase{17, 3, 60, PixelOrder::BGRx}, SizeCase{33, 7, 4, PixelOrder::RGBx}, SizeCase{64, 4, 0, PixelOrder::BGRx},
    SizeCase{127, 9, 256, PixelOrder::RGBx}));

// The mean of a 2 x 2 block, not one of its pixels: a red and blue block is violet.
TEST(ScreenFrame, ChromaIsTheMeanOfItsBlock) {
  Picture p(2, 2, 0, PixelOrder::BGRx);
  p.at(0, 0) = p.at(1, 1) = {255, 0, 0};
  p.at(1, 0) = p.at(0, 1) = {0, 0, 255};
  ExpectMessageOf(p);
}

struct RefusedCase { int width, height, stride; };
class ScreenFrameRefused : public ::testing::TestWithParam<RefusedCase> {};
TEST_P(ScreenFrameRefused, NothingWritten) {
  const auto& c = GetParam();
  std::vector<uint8_t> pixels(64 * 4, 0x10);
  std::vector<uint8_t> out(64, 0xaa);
  EXPECT_FALSE(WriteScreenFrameMessage(pixels.data(), c.width, c.height, c.stride, PixelOrder::BGRx, out.data()));
  EXPECT_EQ(out, std::vector<uint8_t>(64, 0xaa));
}
INSTANTIATE_TEST_SUITE_P(Cases, ScreenFrameRefused, ::testing::Values(
    RefusedCase{0, 4, 16}, RefusedCase{4, 0, 16}, RefusedCase{-2, 4, 16}, RefusedCase{4, -1, 16},
    RefusedCase{4, 2, 15}, RefusedCase{4, 2, -16}, RefusedCase{kMaxScreenFrameSide + 1, 1, 4 * (kMaxScreenFrameSide + 1)}));

TEST(ScreenFrame, NoMessageSizeWithoutPixelsOrPastTheLargestSide) {
  EXPECT_EQ(ScreenFrameMessageSize(0, 1), 0u);
  EXPECT_EQ(ScreenFrameMessageSize(1, -1), 0u);
  EXPECT_EQ(ScreenFrameMessageSize(1, kMaxScreenFrameSide + 1), 0u);
  EXPECT_EQ(ScreenFrameMessageSize(1920, 1080), 8u + 1920 * 1080 * 3 / 2);
  EXPECT_EQ(ScreenFrameMessageSize(kMaxScreenFrameSide, kMaxScreenFrameSide),
            8u + 3u * kMaxScreenFrameSide / 2 * kMaxScreenFrameSide);
}

}  // namespace
