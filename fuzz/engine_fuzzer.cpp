// Drives the engine the way a user drives the window, with the commands decoded from the
// fuzzer's bytes, and checks after every command what must hold whatever the user typed: the
// images keep their fixed header, the interferer's scratch buffer keeps its leading zeros, the
// write position stays in the buffer, the filter stays symmetric, and every error box shows one
// of the program's messages about the text that caused it.
//
// Input: commands one after another until the bytes run out; the opcode is taken modulo 10.
//   0 field len bytes...  type a text into a field (field % 8, PanelText), (len % 64) bytes
//   1 slider i32          move a slider (slider % 4: Noise1, QRN1, BandwidthBar, VolymBar1)
//   2 i32                 pick a keying shape (any index), then keying1Change
//   3 box                 toggle a check box (box % 3: ChirpBox1, QRMbox, FilterBox)
//   4 test                click Test A (even) or Test B (odd)
//   5                     Random
//   6                     redraw the filter view
//   7                     RUN
//   8                     the demonstration
//   9 which               the locale's decimal separator (which % 3): ".", "," or the Arabic "٫"
// A missing argument byte reads as 0; i32 arguments are little-endian.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "synth/engine.h"
#include "tests/own_messages.h"

namespace {

using namespace pelqor;
using pelqor::testing::IsOwnRunMessage;

// Every input starts from the window right after start-up, except for a fast speed (dot length 5
// samples): a run of the default text, or of the interferer, then ends near position 1,000
// instead of 330,000. The filter pass costs about 20 ns per tap and position under the
// sanitizers, so this keeps most inputs at a few milliseconds. Any speed can still be typed, and
// slow speeds with a few letters reach the keying limit.
constexpr const char* kStartSpeed = "50000";

// Runs are the costly commands. An input stops running once its runs have cost this much, in
// positions weighted by the work per position (201 taps with the filter on, about 4 without):
// one run always goes ahead, so an input can still reach the keying limit, but only once.
constexpr int64_t kRunCostBudget = 20000000;

// Decimal separators of real locales, one of them longer than a byte in UTF-8.
constexpr const char* kSeparators[] = {".", ",", "\xD9\xAB"};

[[noreturn]] void Fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "invariant broken: %s %s\n", what, detail.c_str());
  std::abort();
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A fresh engine for every input, right after start-up as if the program had just been started:
// nothing an input leaves behind (records, same noise, a set-up's noise, the view) reaches the
// next, so that every input found replays alone.
struct Harness {
  StoredPanel panel;
  StoredIndicators indicators;
  RecordedSound sound;
  Engine engine{panel, indicators, sound};
  int64_t runCost = 0;  // what this input's runs have cost so far (kRunCostBudget)

  // A click on a test's radio button: a click on the one already checked raises nothing.
  void ClickTest(bool testA) {
    if (panel.values.TestButton1 != testA) engine.SelectTest(testA);
  }

  std::string* TextField(uint8_t which) {
    PanelValues& v = panel.values;
    std::string* fields[] = {&v.PWREdit1, &v.Edit2,    &v.CWSpeed, &v.CWpitch,
                             &v.Edit3,    &v.QRMpedit, &v.QRMant,  &v.QRMpitch};
    return fields[which % 8];
  }

  int* Slider(uint8_t which) {
    PanelValues& v = panel.values;
    int* sliders[] = {&v.Noise1, &v.QRN1, &v.BandwidthBar, &v.VolymBar1};
    return sliders[which % 4];
  }

  void Run(const std::function<void()>& press);
  void Redraw();
  void CheckInvariants() const;
};

// A run, or the demonstration's run, and what must hold after it, completed or failed.
void Harness::Run(const std::function<void()>& press) {
  if (runCost >= kRunCostBudget) return;
  const int64_t costPerPosition = panel.values.FilterBox ? 201 : 4;
  const bool testA = panel.values.TestButton1;
  const std::string ownPitch = panel.values.CWpitch;
  const size_t playedBefore = sound.played.size();
  try {
    press();
    runCost += costPerPosition * engine.WritePos;
  } catch (const PelqorError& e) {
    runCost += costPerPosition * engine.WritePos;
    if (!IsOwnRunMessage(e.message(), panel, engine.DecimalSeparator())) Fail("unexpected message", e.message());
    if (sound.played.size() != playedBefore) Fail("a failed run played its image");
    if (panel.values.CWpitch != ownPitch) Fail("CWpitch not given back", panel.values.CWpitch);
    if (indicators.overloadVisible) Fail("overload shown by a failed run");
    return;
  }
  if (sound.played.size() != playedBefore + 1) Fail("a completed run did not play");
  const SoundBuffer& image = testA ? engine.SoundA : engine.SoundB;
  if (sound.played.back().tag != (testA ? ImageTag::A : ImageTag::B)) Fail("a run played the other test's image");
  const auto declared = DeclaredImage(image);
  if (!std::ranges::equal(*sound.played.back().image, declared)) Fail("a run played other bytes than its image");
  if (indicators.cursor != RunCursor::crDefault) Fail("hourglass left after a completed run");
  if (panel.values.CWpitch != ownPitch) Fail("CWpitch not given back", panel.values.CWpitch);
  if (engine.WritePos < kSignalStart) Fail("signal ends before it starts", std::to_string(engine.WritePos));
  // Playback reads the header and the declared data: all of it inside the buffer.
  const uint32_t declaredSamples = DeclaredDataLength(image) / 2;
  if (kFirstDataWord + static_cast<uint64_t>(declaredSamples) > static_cast<uint64_t>(kBufferSize)) {
    Fail("declared data runs past the buffer", std::to_string(declaredSamples));
  }
}

void Harness::Redraw() {
  try {
    engine.RedrawFilterView();
  } catch (const PelqorError& e) {
    Fail("a redraw over sliders in range failed", e.message());  // every position is clamped into range
  }
}

void Harness::CheckInvariants() const {
  // Words 0, 1, 4 .. 19 (bytes 0 to 3 and 8 to 39) and the first sample, position 22, never change.
  for (const SoundBuffer* image : {&engine.SoundA, &engine.SoundB}) {
    for (int32_t word = 0; word <= kFirstDataWord; ++word) {
      if (word == 2 || word == 3 || word == 20 || word == 21) continue;
      if (static_cast<uint16_t>((*image)[word]) != HeaderImage[word]) Fail("header word changed", std::to_string(word));
    }
    const uint32_t chunkSize =
        static_cast<uint16_t>((*image)[2]) | (static_cast<uint32_t>(static_cast<uint16_t>((*image)[3])) << 16);
    if (chunkSize != DeclaredDataLength(*image) + 36) Fail("RIFF size disagrees with the data length");
  }
  for (int32_t p = 0; p <= kFirstDataWord; ++p) {
    if (engine.QrmBuffer[p] != 0) Fail("QrmBuffer written below the signal start", std::to_string(p));
  }
  if (engine.WritePos < 0 || engine.WritePos >= kBufferSize)
    Fail("WritePos outside the buffer", std::to_string(engine.WritePos));
  for (int32_t j = 1; j <= kCentreTap; ++j) {
    if (engine.FilterTaps[kCentreTap - j] != engine.FilterTaps[kCentreTap + j]) Fail("taps not symmetric");
  }
  for (const auto& [label, tail] : {std::pair{PanelLabel::Label1, " W"}, std::pair{PanelLabel::Label2, " dB"},
                                    std::pair{PanelLabel::Label3, " W"}, std::pair{PanelLabel::Label4, " dB"}}) {
    if (!EndsWith(indicators.labels.at(label), tail)) Fail("label without its unit", indicators.labels.at(label));
  }
}

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Done() const { return pos_ >= size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  int32_t Int32() {
    uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8) value |= static_cast<uint32_t>(Byte()) << shift;
    return static_cast<int32_t>(value);
  }
  std::string Text(size_t length) {
    const size_t available = pos_ < size_ ? size_ - pos_ : 0;
    const size_t taken = length < available ? length : available;
    std::string text(reinterpret_cast<const char*>(data_ + pos_), taken);
    pos_ += taken;
    return text;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Harness h;
  // A write past the buffers (the interferer's is the last) must meet AddressSanitizer's guard,
  // not memory it cannot see.
  if (!__asan_address_is_poisoned(reinterpret_cast<const char*>(&h.engine.QrmBuffer + 1)))
    Fail("the sample buffers lie outside AddressSanitizer's view");
  h.panel.values.CWSpeed = kStartSpeed;
  h.engine.StartUp();
  h.CheckInvariants();
  Reader in(data, size);
  while (!in.Done()) {
    switch (in.Byte() % 10) {
      case 0: {
        std::string* field = h.TextField(in.Byte());
        *field = in.Text(in.Byte() % 64);
        break;
      }
      case 1: {
        int* slider = h.Slider(in.Byte());
        *slider = in.Int32();
        break;
      }
      case 2:
        h.panel.values.keying1 = in.Int32();
        h.engine.keying1Change();
        break;
      case 3: {
        PanelValues& v = h.panel.values;
        bool* boxes[] = {&v.ChirpBox1, &v.QRMbox, &v.FilterBox};
        bool& box = *boxes[in.Byte() % 3];
        box = !box;
        break;
      }
      case 4:
        h.ClickTest(in.Byte() % 2 == 0);
        break;
      case 5:
        h.engine.Button3Click();
        break;
      case 6:
        h.Redraw();
        break;
      case 7:
        h.Run([&] { h.engine.RunButton1Click(); });
        break;
      case 8:
        h.Run([&] { h.engine.Vadrdetta1Click(); });
        break;
      case 9:
        h.engine.SetDecimalSeparator(kSeparators[in.Byte() % 3]);
        break;
    }
    h.CheckInvariants();
  }
  return 0;
}
