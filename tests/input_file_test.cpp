// The reader of every file Pelqor reads: only a regular file is read, and whatever else a name
// stands for is refused at once, with the reason.
#include "core/input_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "setup/setup_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pelqor {
namespace {

namespace fs = std::filesystem;

fs::path Folder(const char* name) {
  const fs::path dir =
      fs::temp_directory_path() / (name + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(dir);
  return dir;
}

// The set-up reader's message for `path`, from a thread of its own: nothing when it has not ended
// within a generous time (`release` then lets it go, so that the test fails rather than hangs).
std::optional<std::string> MessageWithin(const std::string& path, const std::function<void()>& release) {
  auto message = std::make_shared<std::promise<std::string>>();
  std::future<std::string> said = message->get_future();
  std::thread reader([path, message] {
    try {
      ReadSetUpFile(path);
      message->set_value("");
    } catch (const SetUpError& e) {
      message->set_value(e.what());
    }
  });
  const bool ended = said.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  if (!ended) release();
  reader.join();
  if (!ended) return std::nullopt;
  return said.get();
}

TEST(InputFile, AFileIsReadUpToItsLimitAndOneByteMore) {
  const fs::path dir = Folder("pelqor-input-");
  std::ofstream(dir / "ten", std::ios::binary) << "0123456789";
  EXPECT_EQ(ReadInputFile((dir / "ten").string(), 20), "0123456789");
  EXPECT_EQ(ReadInputFile((dir / "ten").string(), 4), "01234");  // one more than the limit: too long
  EXPECT_EQ(ReadInputFile((dir / "ten").string(), 10), "0123456789");
  try {
    ReadInputFile((dir / "missing").string(), 10);
    ADD_FAILURE();
  } catch (const InputError& e) {
    EXPECT_STREQ(e.what(), "it cannot be opened");
  }
  fs::remove_all(dir);
}

#ifndef _WIN32
// A named pipe with no writer (whose open would wait for one), one whose writer never closes it
// (whose read would wait for more), a folder and a device: each refused at once.
TEST(InputFile, WhatIsNoRegularFileIsRefusedAtOnce) {
  const fs::path dir = Folder("pelqor-input-kinds-");
  fs::create_directories(dir / "folder.json");
  const std::string pipe = (dir / "pipe.json").string(), written = (dir / "written.json").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(written.c_str(), 0600), 0);
  // A writer that has written the start of a set-up and never closes its end.
  int writer = open(written.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "{\"pelqor_setup\": 1,", 19), 19);
  const std::pair<std::string, std::string> cases[] = {
      {pipe, "it is a named pipe, not a file"},
      {written, "it is a named pipe, not a file"},
      {(dir / "folder.json").string(), "it is a folder, not a file"},
      {"/dev/zero", "it is a device, not a file"},
  };
  for (const auto& [path, why] : cases) {
    const auto message = MessageWithin(path, [&, path = path] {
      // A writer for the open that waits, an end for the read that waits.
      const int other = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      if (path == written) {
        close(writer);
        writer = -1;
      }
      if (other >= 0) close(other);
    });
    ASSERT_TRUE(message.has_value()) << path << ": the read waits";
    EXPECT_EQ(*message, "cannot use '" + path + "' as a set-up: " + why + ".");
  }
  if (writer >= 0) close(writer);
  fs::remove_all(dir);
}
#else
// A pipe whose server never writes (a read would wait for it), a folder and a device.
TEST(InputFile, WhatIsNoFileOnADiskIsRefusedAtOnce) {
  const fs::path dir = Folder("pelqor-input-kinds-");
  fs::create_directories(dir / "folder.json");
  const std::string pipe = "\\\\.\\pipe\\pelqor-input-" + std::to_string(GetCurrentProcessId());
  const HANDLE server = CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  const std::pair<std::string, std::string> cases[] = {
      {pipe, "it is a pipe, not a file"},
      {(dir / "folder.json").string(), "it is a folder, not a file"},
      {"NUL", "it is a device, not a file"},
  };
  for (const auto& [path, why] : cases) {
    const auto message = MessageWithin(path, [&] { DisconnectNamedPipe(server); });
    ASSERT_TRUE(message.has_value()) << path << ": the read waits";
    EXPECT_EQ(*message, "cannot use '" + path + "' as a set-up: " + why + ".");
  }
  CloseHandle(server);
  fs::remove_all(dir);
}
#endif

}  // namespace
}  // namespace pelqor
