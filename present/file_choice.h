// What the companion window's file choosers are asked and how a chosen name is completed, below
// every toolkit: the folder a chooser starts in, the name it proposes and the extension a name
// without one gets. A front end only hands the question to its own chooser.
#pragma once

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>

#include "core/local_time.h"

namespace pelqor::present {

// One question to a file chooser. Names are as shown (UTF-8).
struct FileQuestion {
  std::string caption;     // the chooser's heading: "Save A", "Open set-up"
  bool save = true;        // a file to write (the chooser asks before replacing one), or to open
  std::string folder;      // where the chooser starts; "" leaves it to the chooser
  std::string name;        // the name proposed for saving; "" for opening
  std::string extension;   // without its dot: "wav", "json"
  std::string filterName;  // "WAV sound"
  std::string filter;      // "*.wav"
};

// The name with ".extension" added when its last part (after the last separator: '/', and '\' on
// Windows) has none; a name ending in a dot gets the extension after that dot. A part whose only
// dot is its first character (".wav") has none. "" stays "".
std::string WithExtension(std::string_view name, std::string_view extension);

// The folder of a chosen name: everything before its last separator, the root with its separator
// ("/" for "/a.wav", "C:\" for "C:\a.wav"); "" for a name without one.
std::string FolderOf(std::string_view name);

// The name proposed for a test's image, from the local date and time of its run:
// "pelqor-A-2027-01-04-1841.wav".
std::string ProposedImageName(bool testA, const std::tm& local);
inline constexpr const char* kProposedSetUpName = "pelqor-setup.json";

}  // namespace pelqor::present
