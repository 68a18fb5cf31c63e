// A sound image as it is handed to a sound output: bytes of its own (the 44-byte WAV header and
// the data the header declares) that nobody writes once made, so that a device thread may read
// them while the engine's buffers are written by the next run.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "synth/extra.h"

namespace pelqor {

using ImageBytes = std::shared_ptr<const std::vector<uint8_t>>;

// Which image a sound is, for a window that shows what plays.
enum class ImageTag { Other, A, B };

// The image's declared bytes as they stand now, in a block of their own.
inline ImageBytes CopyDeclaredImage(const SoundBuffer& image) {
  const std::span<const uint8_t> bytes = DeclaredImage(image);
  return std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end());
}

}  // namespace pelqor
