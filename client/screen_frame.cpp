/*
 * Lays a frame out as an 8-byte header and three packed planes, leaving the colour conversion to
 * libyuv; the size function doubles as the writer's check of the dimensions.
 */
#include "client/screen_frame.h"

#include <libyuv.h>

size_t ScreenFrameMessageSize(int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxScreenFrameSide || height > kMaxScreenFrameSide) return 0;
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  // Rounding up keeps an odd edge: 3 x 3 pixels take 8 + 9 + 2 * 2 * 2 = 25 bytes.
  return 8 + w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
}

bool WriteScreenFrameMessage(const uint8_t* pixels, int width, int height, int stride, PixelOrder order, uint8_t* out) {
  // A negative stride, which could mean bottom-up rows, fails here too.
  if (!ScreenFrameMessageSize(width, height) || stride / 4 < width) return false;
  const uint32_t size[2] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  // Shifting makes the header little-endian on every host: 1920 becomes 80 07 00 00 in hex.
  for (int i = 0; i < 2; ++i)
    for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<uint8_t>(size[i] >> (8 * b));
  const int chromaWidth = (width + 1) / 2;
  const size_t lumaSize = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t chromaSize = static_cast<size_t>(chromaWidth) * static_cast<size_t>((height + 1) / 2);
  uint8_t* luma = out + 8;
  uint8_t* u = luma + lumaSize;
  uint8_t* v = u + chromaSize;
  // libyuv names a pixel by its 32-bit word, so B, G, R, x in memory is its ARGB.
  const auto convert = order == PixelOrder::BGRx ? libyuv::ARGBToI420 : libyuv::ABGRToI420;
  return convert(pixels, stride, luma, width, u, chromaWidth, v, chromaWidth, width, height) == 0;
}
