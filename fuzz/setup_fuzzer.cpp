// A set-up file as Open set-up, pelqor-render --setup and pelqor-copytest read it: the fuzzer's
// bytes are the file's text. Built twice, with a corpus of set-up files (pelqor_setup_fuzz) and one
// of the renderer's reports (pelqor_report_fuzz), which are read as a set-up of their one test.
// What must hold whatever the file holds:
// - it is refused with a SetUpError of one line, or read; no other exception, no crash;
// - what is read has the test it selects, and a report has exactly the test it names;
// - what is read writes back as a set-up that reads again as the same set-up (the same text);
// - it can be set on the panel as a user could (Engine::OpenSetUp), with no error;
// - read as a scene (pelqor-render --scene), it is refused with one line or read, and the scene
//   writes back as a scene that reads again as the same scene; checking it for rendering refuses
//   it with one line or passes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "synth/engine.h"
#include "synth/scene_run.h"
#include "synth/setup_file.h"

namespace {

using namespace pelqor;

[[noreturn]] void Fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "invariant broken: %s %s\n", what, detail.c_str());
  std::abort();
}

// The test a report names ("A" or "B"), when the text is a report: -1 otherwise.
int ReportedTest(std::string_view text) {
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (!document.is_object() || !document.contains("figures") || !document.contains("test")) return -1;
  const nlohmann::json& test = document["test"];
  if (test == "A") return 0;
  if (test == "B") return 1;
  return -1;
}

struct Window {
  StoredPanel panel;
  StoredIndicators indicators;
  RecordedSound sound;
  Engine engine{panel, indicators, sound};
};

// The text read as a scene file, or a set-up holding one.
void ReadAsScene(std::string_view text) {
  SceneSource source;
  try {
    source = ParseSceneSource(text);
  } catch (const SetUpError& e) {
    const std::string message = e.what();
    if (message.empty() || message.find('\n') != std::string::npos) Fail("a scene refused not in one line", message);
    return;
  }
  const std::string written = SceneJson(source.scene).dump();
  try {
    const Scene again = SceneFromJson(nlohmann::json::parse(written));
    if (!(again == source.scene)) Fail("a scene written and read again differs", written);
  } catch (const SetUpError& e) {
    Fail("a scene that was read does not read again once written", std::string(e.what()) + "\n" + written);
  }
  try {
    CheckScene(source.scene);
  } catch (const PelqorError& e) {
    const std::string message = e.what();
    if (message.empty() || message.find('\n') != std::string::npos) Fail("a scene checked not in one line", message);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ReadAsScene(text);
  SetUp setUp;
  try {
    setUp = ParseSetUp(text);
  } catch (const SetUpError& e) {
    const std::string message = e.what();
    if (message.empty() || message.find('\n') != std::string::npos) Fail("a refusal not of one line", message);
    return 0;
  }
  const size_t selected = setUp.selectedA ? 0 : 1;
  if (!setUp.tests[selected]) Fail("the selected test is missing");
  const int reported = ReportedTest(text);
  if (reported >= 0 && (!setUp.tests[reported] || setUp.tests[1 - reported] || selected != size_t(reported)))
    Fail("a report did not come back as its one test");

  const std::string written = SetUpJson(setUp);
  SetUp again;
  try {
    again = ParseSetUp(written);
  } catch (const SetUpError& e) {
    Fail("a set-up that was read does not read again once written", std::string(e.what()) + "\n" + written);
  }
  if (SetUpJson(again) != written) Fail("a set-up written and read again differs", written);

  // One window for the session (its buffers are 8 MB); opening a set-up runs nothing.
  static Window* window = [] {
    auto* made = new Window;
    made->engine.StartUp();
    return made;
  }();
  try {
    window->engine.OpenSetUp(setUp);
  } catch (const std::exception& e) {
    Fail("a set-up that was read cannot be set on the panel", e.what());
  }
  return 0;
}
