// File names outside ASCII, as a user's folder on any system may have them ("C:\Users\Jürgen"):
// what Pelqor writes and reads under a UTF-8 name is the file of that very name.
#include "core/file_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "core/output_file.h"
#include "engine_fixture.h"
#include "setup/setup_file.h"

namespace pelqor {
namespace {

namespace fs = std::filesystem;

// A folder of its own with a name outside ASCII, removed afterwards.
class NamesOutsideAscii : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string unique = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    folder_ = NameOfPath(fs::temp_directory_path()) + "/pelqor-J\xC3\xBCrgen-" + unique;
    fs::create_directories(PathOfName(folder_));
  }
  void TearDown() override { fs::remove_all(PathOfName(folder_)); }

  // The names the folder holds, in UTF-8.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(PathOfName(folder_)))
      names.push_back(NameOfPath(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Contents(const std::string& leaf) const {
    std::ifstream in(PathOfName(folder_ + "/" + leaf), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::string folder_;
};

std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST_F(NamesOutsideAscii, AWrittenFileHasTheNameGiven) {
  // Latin, Cyrillic and Chinese letters.
  const std::string image = "J\xC3\xBCrgen \xD0\x94\xD0\xBC\xD0\xB8\xD1\x82\xD1\x80\xD0\xB8\xD0\xB9 \xE4\xB8\xAD.wav";
  const std::string report = "\xC3\xA9t\xC3\xA9.json";
  WriteOutputFile(folder_ + "/" + image, Bytes("first"));
  EXPECT_EQ(Names(), std::vector<std::string>{image});
  EXPECT_EQ(Contents(image), "first");
  // Replaced, and written together with a second file (each old file keeps a second name until
  // both are in place): still the same two names, nothing left beside them.
  WriteOutputFile(folder_ + "/" + report, Bytes("{}"));
  const std::string second = "second", json = "{\"a\": 1}";
  const OutputFile files[] = {{folder_ + "/" + image, Bytes(second)}, {folder_ + "/" + report, Bytes(json)}};
  WriteOutputFiles(files);
  EXPECT_EQ(Names(), (std::vector<std::string>{image, report}));
  EXPECT_EQ(Contents(image), second);
  EXPECT_EQ(Contents(report), json);
  EXPECT_TRUE(SameOutputFile(folder_ + "/" + image, folder_ + "/./" + image));
  EXPECT_FALSE(SameOutputFile(folder_ + "/" + image, folder_ + "/" + report));
}

// One write takes at most kMaxOutputFiles files together, on every system: more are refused
// before any of them is written.
TEST_F(NamesOutsideAscii, MoreFilesThanOneWriteTakesAreRefusedAndNoneIsWritten) {
  const std::string image = "x";
  std::vector<OutputFile> files;
  for (size_t i = 0; i <= kMaxOutputFiles; ++i)
    files.push_back({folder_ + "/" + std::to_string(i) + ".wav", Bytes(image)});
  EXPECT_THROW(WriteOutputFiles(files), OutputError);
  EXPECT_TRUE(Names().empty());
  files.pop_back();
  WriteOutputFiles(files);
  EXPECT_EQ(Names().size(), kMaxOutputFiles);
}

TEST_F(NamesOutsideAscii, ASetUpIsReadFromTheNameGiven) {
  testing::StartedEngine s;
  pelqor::SetUp setUp;
  setUp.tests[0].emplace(SettingsFromPanel(s.values, true));
  const std::string text = SetUpJson(setUp);
  const std::string name = folder_ + "/\xD0\xA1\xD0\xB5\xD1\x82\xD0\xB0\xD0\xBF.json";
  WriteOutputFile(name, Bytes(text));
  EXPECT_EQ(SetUpJson(ReadSetUpFile(name)), text);
}

}  // namespace
}  // namespace pelqor
