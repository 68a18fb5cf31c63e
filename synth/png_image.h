// A PNG file of a picture of palette indices (colour type 3, 8 bits a pixel), as the waterfall is
// written. The image data is one zlib stream of stored (uncompressed) deflate blocks: every
// decoder reads it, and nothing beyond the standard library is needed to make it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace pelqor {

struct PngColour {
  uint8_t red, green, blue;
};

// `pixels` holds width x height indices into `palette`, row by row from the top.
std::vector<uint8_t> EncodePng(int width, int height, std::span<const uint8_t> pixels,
                               std::span<const PngColour> palette);

// The CRC-32 (ISO 3309, as PNG's chunks carry it) and the Adler-32 (as zlib streams end with).
uint32_t Crc32(std::span<const uint8_t> bytes);
uint32_t Adler32(std::span<const uint8_t> bytes);

}  // namespace pelqor
