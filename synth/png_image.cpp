/*
 * Turns a picture of palette indices into the bytes of a complete PNG file held in memory. The
 * encoder checks its input, lays out the rows with their filter bytes, wraps them in an
 * uncompressed zlib stream closed by its Adler-32, and then appends the chunks in order. The chunk
 * writer adds each chunk's length and CRC. Nothing is kept between calls but the CRC table, built
 * on first use.
 */
#include "synth/png_image.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace pelqor {

namespace {

void PutBig32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// A chunk: length, type, data, and the CRC of type and data.
void PutChunk(std::vector<uint8_t>& out, std::string_view type, std::span<const uint8_t> data) {
  PutBig32(out, static_cast<uint32_t>(data.size()));
  // The length stays outside the CRC, so the sum starts here. It is computed before the append can
  // move the buffer.
  const size_t typeAt = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  PutBig32(out, Crc32(std::span<const uint8_t>(out).subspan(typeAt)));
}

}  // namespace

// Takes a byte per step through a table of the reflected polynomial's remainders. Empty input
// gives 0.
uint32_t Crc32(std::span<const uint8_t> bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (uint8_t b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

uint32_t Adler32(std::span<const uint8_t> bytes) {
  uint32_t a = 1, b = 0;
  for (uint8_t v : bytes) {
    // Reducing at every byte keeps both sums below 65521, so each fits its 16 bits. The single
    // byte 1 gives 0x00020002.
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

std::vector<uint8_t> EncodePng(int width, int height, std::span<const uint8_t> pixels,
                               std::span<const PngColour> palette) {
  if (width < 1 || height < 1 || pixels.size() != static_cast<size_t>(width) * height || palette.empty() ||
      palette.size() > 256)
    throw std::invalid_argument("a PNG picture needs its pixels and a palette of 1 to 256 colours");
  // The check above has ruled out empty pixels, so there is a maximum to read. With 4 colours,
  // index 3 passes and 4 throws.
  if (*std::max_element(pixels.begin(), pixels.end()) >= palette.size())
    throw std::invalid_argument("a PNG picture's pixels index its palette");
  // The rows as PNG filters them: each after a filter byte of 0 (none).
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(width + 1) * height);
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    const auto row = pixels.subspan(static_cast<size_t>(y) * width, static_cast<size_t>(width));
    raw.insert(raw.end(), row.begin(), row.end());
  }
  // zlib: deflate with a 32 K window, no dictionary (0x78 0x01), stored blocks of at most 65,535
  // bytes, the Adler-32 of the raw rows.
  std::vector<uint8_t> z = {0x78, 0x01};
  constexpr size_t kLongestBlock = 65535;
  size_t at = 0;
  do {
    const size_t n = std::min(kLongestBlock, raw.size() - at);
    z.push_back(at + n == raw.size() ? 1 : 0);  // BFINAL on the last, BTYPE 00
    // Length, then its complement, low byte first, unlike PNG's own numbers. 300 x 300 pixels make
    // 90,300 raw bytes: blocks of 65,535 and 24,765.
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<ptrdiff_t>(at), raw.begin() + static_cast<ptrdiff_t>(at + n));
    at += n;
  } while (at < raw.size());
  PutBig32(z, Adler32(raw));

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutBig32(header, static_cast<uint32_t>(width));
  PutBig32(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {8, 3, 0, 0, 0});  // 8 bits, palette, deflate, adaptive filters, no interlace
  PutChunk(out, "IHDR", header);
  std::vector<uint8_t> colours;
  for (const PngColour& c : palette) colours.insert(colours.end(), {c.red, c.green, c.blue});
  PutChunk(out, "PLTE", colours);
  PutChunk(out, "IDAT", z);
  PutChunk(out, "IEND", {});
  return out;
}

}  // namespace pelqor
