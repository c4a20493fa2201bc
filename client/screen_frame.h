#pragma once
// One frame of a shared screen as the page receives it (the wire format of
// client/portal_screen_share.h): width and height, 32 bits each,
// little-endian, then the picture in I420 (BT.601, limited range): the luma
// plane, then the two chroma planes at half the width and height, rounded up,
// each row packed. Chroma is the mean of each 2 x 2 block; an odd last row or
// column is its own block.

#include <cstddef>
#include <cstdint>

// Pixels of 4 bytes, in memory order; the fourth (alpha or padding) is not read.
enum class PixelOrder { BGRx, RGBx };

constexpr int kMaxScreenFrameSide = 16384;

// The message's length for a frame of that size; 0 when it cannot be one
// (no pixels, or a side over kMaxScreenFrameSide).
size_t ScreenFrameMessageSize(int width, int height);

// Writes the message for `pixels` (rows `stride` bytes apart) to `out`, which
// holds ScreenFrameMessageSize(width, height) bytes. False, with nothing
// written, for a size without a message or rows shorter than the pixels.
bool WriteScreenFrameMessage(const uint8_t* pixels, int width, int height, int stride, PixelOrder order, uint8_t* out);
