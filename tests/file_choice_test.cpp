// The names the companion window's file choosers propose and complete.
#include "present/file_choice.h"

#include <gtest/gtest.h>

namespace pelqor::present {
namespace {

TEST(FileChoice, AddsTheExtensionOnlyToANameWithoutOne) {
  struct Case {
    const char* name;
    const char* completed;
  };
  for (const Case& c : {
           Case{"ab", "ab.json"},
           Case{"/home/sm5xyz/ab", "/home/sm5xyz/ab.json"},
           Case{"/home/sm5xyz/set.ups/ab", "/home/sm5xyz/set.ups/ab.json"},  // the folder's dot is not the file's
           Case{"ab.", "ab.json"},
           Case{"ab.json", "ab.json"},
           Case{"ab.JSON", "ab.JSON"},
           Case{"ab.txt", "ab.txt"},  // an extension of the user's own
           Case{"a.b.c", "a.b.c"},
           Case{".json", ".json.json"},  // a hidden name, without an extension
           Case{"Åsa 73", "Åsa 73.json"},
           Case{"", ""},
           Case{"/home/sm5xyz/", "/home/sm5xyz/"},  // a folder: not made a file
           Case{"..", ".."},
       }) {
    EXPECT_EQ(WithExtension(c.name, "json"), c.completed) << c.name;
  }
#ifdef _WIN32
  EXPECT_EQ(WithExtension("C:\\Users\\sm5xyz\\take.1\\a1", "wav"), "C:\\Users\\sm5xyz\\take.1\\a1.wav");
#else
  EXPECT_EQ(WithExtension("take.1\\a1", "wav"), "take.1\\a1");  // a backslash is part of a name here
#endif
}

TEST(FileChoice, TheFolderOfAChosenName) {
  EXPECT_EQ(FolderOf("/home/sm5xyz/a.wav"), "/home/sm5xyz");
  EXPECT_EQ(FolderOf("/a.wav"), "/");
  EXPECT_EQ(FolderOf("a.wav"), "");
#ifdef _WIN32
  EXPECT_EQ(FolderOf("C:\\Users\\sm5xyz\\Documents\\a.wav"), "C:\\Users\\sm5xyz\\Documents");
  EXPECT_EQ(FolderOf("C:\\a.wav"), "C:\\");
#endif
}

TEST(FileChoice, TheProposedNamesCarryTheTestAndTheLocalTimeOfTheRun) {
  std::tm local{};
  local.tm_year = 2027 - 1900, local.tm_mon = 0, local.tm_mday = 4, local.tm_hour = 18, local.tm_min = 41;
  local.tm_sec = 28;
  EXPECT_EQ(ProposedImageName(true, local), "pelqor-A-2027-01-04-1841.wav");
  local.tm_mon = 11, local.tm_mday = 31, local.tm_hour = 0, local.tm_min = 5;
  EXPECT_EQ(ProposedImageName(false, local), "pelqor-B-2027-12-31-0005.wav");
  EXPECT_STREQ(kProposedSetUpName, "pelqor-setup.json");
}

}  // namespace
}  // namespace pelqor::present
