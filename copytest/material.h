// What is sent in each trial of the copy test: one group, drawn from a random source of the
// test's own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "copytest/copy_random.h"

namespace pelqor::copytest {

enum class Material {
  kLetterGroups,  // five random letters
  kMixedGroups,   // five random letters and digits
  kCallSigns,     // call signs of realistic form
  kWords,         // common words from the project's list
};

// "letters", "mixed", "calls", "words"; and back (false for an unknown name).
std::string_view MaterialName(Material m);
bool MaterialFromName(std::string_view name, Material& m);

// The project's list of common words (ham and everyday), upper case, 2 to 6 letters.
const std::vector<std::string_view>& WordList();

class MaterialSource {
 public:
  MaterialSource(Material material, uint64_t seed) : material_(material), random_(seed) {}
  std::string Next();

 private:
  std::string Call();
  Material material_;
  CopyRandom random_;
};

}  // namespace pelqor::copytest
