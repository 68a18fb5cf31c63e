// The integrated loudness (BS.1770, LUFS) of 44.1 kHz mono samples as libebur128 measures it: the
// independent instrument the engine's own loudness and the matching are checked against, where
// the host has the library.
#pragma once

#ifdef PELQOR_HAVE_EBUR128
#include <ebur128.h>

#include <cstdint>
#include <vector>

namespace pelqor {

inline double LibraryLoudness(const std::vector<int16_t>& x) {
  ebur128_state* state = ebur128_init(1, 44100, EBUR128_MODE_I);
  ebur128_add_frames_short(state, x.data(), x.size());
  double lufs = 0;
  ebur128_loudness_global(state, &lufs);
  ebur128_destroy(&state);
  return lufs;
}

}  // namespace pelqor
#endif
