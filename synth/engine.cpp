#include "synth/engine.h"

#include "core/extended_math.h"

#if !defined(_WIN32)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <new>
#include <span>

#include "core/stage_plan.h"
#include "filter/peak_notch.h"
#include "synth/configured_run.h"
#include "synth/filter_pass.h"
#include "synth/implementation.h"
#include "synth/noise.h"
#include "synth/settings_schema.h"

namespace pelqor {

namespace {
std::atomic<int> failingStage{-1};  // for tests: the stage that fails as it begins, -1 none

// Where a stage begins, on whichever core it runs.
void Entering(RunStage stage) {
  if (failingStage.load(std::memory_order_relaxed) == static_cast<int>(stage)) throw PelqorError("A stage failed");
}
}  // namespace

void FailStageForTests(std::optional<RunStage> stage) {
  failingStage.store(stage ? static_cast<int>(*stage) : -1, std::memory_order_relaxed);
}

namespace {
constexpr long double kLn10 = 2.302585092994045684017991454684364208L;  // nearest extended to ln 10
constexpr const char* kQrmTextA = "VVVDELIDVVVVVVA";
constexpr const char* kQrmTextB = "VVVDELIDVVVVVVB";
// Below this many positions a run keeps to the calling core (as the filter pass does below the
// same count of outputs).
constexpr int32_t kSharedRunFrom = 40000;
// The share of the wanted station's stretch keyed on the calling core when a run keys on two. The
// other core keys the rest and draws the noise, which alone takes about as long as all of the
// keying: of 0.5 to 1, 0.9 to 1 gave the shortest runs on the 2-core development machine, with
// the interferer keyed on the calling core too or without one.
constexpr double kWantedShare = 0.9;
// A track bar never holds a position outside its range.
int32_t SliderPosition(int value, int32_t low, int32_t high) { return std::clamp<int32_t>(value, low, high); }
// GCC announces AddressSanitizer with __SANITIZE_ADDRESS__, clang (the fuzz build) only through
// __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define PELQOR_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELQOR_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(PELQOR_ADDRESS_SANITIZER)
constexpr bool kOwnMapping = false;  // the sanitizer watches the ordinary allocator's bounds
#elif defined(_WIN32)
constexpr bool kOwnMapping = false;  // Windows has no such mapping; the ordinary allocator zeroes the buffers
#else
constexpr bool kOwnMapping = true;
#endif
constexpr size_t kHugePage = size_t{2} << 20;
// The noise drawn apart and SoundA first. In the mapping SoundB comes last: a run of test A (the
// renderer's) then touches three of its four huge pages, SoundB's header lying in the third, which
// the interferer fills anyway. With the sanitizer the interferer's comes last, so that a write past
// it meets the end of the block (AddressSanitizer's guard).
constexpr size_t kBuffers = 4;
constexpr size_t kSoundBIndex = kOwnMapping ? 3 : 2;
constexpr size_t kQrmIndex = kOwnMapping ? 2 : 3;
constexpr size_t kMappedBytes = (kBuffers * sizeof(SoundBuffer) + kHugePage - 1) / kHugePage * kHugePage;

// Fresh anonymous memory is zero without being written, so only the pages a run touches are ever
// faulted in, and on 2 MB boundaries they come as huge pages: a short process (the renderer)
// spends less time on its buffers than on its samples.
SoundBuffer* AllocateBuffers() {
  if (!kOwnMapping) return new SoundBuffer[kBuffers]();
#if !defined(_WIN32)
  const size_t reserved = kMappedBytes + kHugePage;
  void* base = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<uintptr_t>(base);
  const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) munmap(base, aligned - start);
  const uintptr_t end = aligned + kMappedBytes;
  if (start + reserved > end) munmap(reinterpret_cast<void*>(end), start + reserved - end);
  madvise(reinterpret_cast<void*>(aligned), kMappedBytes, MADV_HUGEPAGE);
  return reinterpret_cast<SoundBuffer*>(aligned);
#endif
}

}  // namespace

void Engine::ReleaseBuffers::operator()(SoundBuffer* buffers) const {
#if !defined(_WIN32)
  if (kOwnMapping) {
    munmap(buffers, kMappedBytes);
    return;
  }
#endif
  delete[] buffers;
}

int32_t ToneAmplitude(long double powerWatts, float gainDb) {
  const long double milliwatts = 1000.0L * powerWatts;
  if (std::isinf(milliwatts)) RaiseOverflow();
  if (milliwatts < 0) RaiseInvalidOperation();  // square root of a negative power
  const long double root = sqrtl(milliwatts);
  const long double voltageGain = ExtendedExp(kLn10 * static_cast<long double>(gainDb) / 20.0L);
  if (std::isinf(voltageGain)) RaiseOverflow();
  const long double amplitude = voltageGain * root;
  if (std::isinf(amplitude)) RaiseOverflow();
  return Low32(Round(amplitude));
}

Engine::Engine(PanelSettings& panel, Indicators& indicators, SoundOutput& sound)
    : buffers_(AllocateBuffers()),
      SoundA(buffers_[1]),
      SoundB(buffers_[kSoundBIndex]),
      QrmBuffer(buffers_[kQrmIndex]),
      keyer(panel, WritePos, RampLength, MorseTable),
      panel_(panel),
      indicators_(indicators),
      sound_(sound),
      noiseApart_{buffers_[0], {}} {
  // About one position in 170 has a crash: room for all of them in the longest image.
  noiseApart_.crashes.reserve(static_cast<size_t>(kKeyingLimit / 128));
}

void Engine::StartUp() {
  cwFilterInView_.reset();  // the view shows nothing yet: the start-up's own redraw draws it
  panel_.SetKeying1(1);     // "Normal"; an assignment raises no change
  RampLength = kStartUpRamp;
  SelectTest(true);
  WriteHeader(SoundA);
  WriteHeader(SoundB);
  WritePos = kSignalStart;
  MorseTable = MakeMorseTable();
  RedrawFilterView();
}

namespace {
// What a test's label holds after a run: its power or gain text with a unit after it.
std::string WithoutUnit(const std::string& label, size_t unitLength) {
  return label.substr(0, label.size() - std::min(label.size(), unitLength));
}
}  // namespace

void Engine::TestButton1Click() {
  if (!panel_.TestButton1()) return;
  indicators_.SetRunCaption("RUN A");
  panel_.SetPWREdit1(WithoutUnit(indicators_.Label(PanelLabel::Label1), 2));  // drops " W"
  panel_.SetEdit2(WithoutUnit(indicators_.Label(PanelLabel::Label2), 3));     // drops " dB"
  ShowReceiverInView();
}

void Engine::TestButton2Click() {
  if (panel_.TestButton1()) return;
  indicators_.SetRunCaption("RUN B");
  panel_.SetPWREdit1(WithoutUnit(indicators_.Label(PanelLabel::Label3), 2));
  panel_.SetEdit2(WithoutUnit(indicators_.Label(PanelLabel::Label4), 3));
  ShowReceiverInView();
}

void Engine::SelectTest(bool testA) {
  panel_.SetTestButton1(testA);
  if (testA) {
    TestButton1Click();
  } else {
    TestButton2Click();
  }
}

void Engine::keying1Change() {
  const int index = panel_.keying1();
  if (index >= 0 && index < static_cast<int>(kKeyingRamps.size())) RampLength = kKeyingRamps[index];
}

std::string Engine::RandomText() {
  std::string text;
  for (int group = 0; group < 4; ++group) {
    text += ' ';
    for (int letter = 0; letter < 5; ++letter) text += static_cast<char>('A' + random_.RandomInt(23));
  }
  return text;
}

void Engine::Button3Click() { panel_.SetEdit3(RandomText()); }

void Engine::Vadrdetta1Click() {
  panel_.SetEdit3("Ett effekt behovs test");
  panel_.SetBandwidthBar(50);
  panel_.SetNoise1(30);
  // Assigning the slider raised no change: redraw now, so that the run's taps are bandwidth 50's.
  RedrawFilterView();
  RunButton1Click();
}

void Engine::PlayButton1Click() { sound_.PlayImage(SoundA, ImageTag::A); }
void Engine::PlayButton2Click() { sound_.PlayImage(SoundB, ImageTag::B); }

void Engine::PlayLastRun(bool testA) {
  const std::optional<CompletedRun>& run = LastRun(testA);
  if (run && run->image) sound_.Play(run->image, testA ? ImageTag::A : ImageTag::B);
}

void Engine::PlayImage(const ImageBytes& image, ImageTag tag) {
  if (image) sound_.Play(image, tag);
}

FilterCurves Engine::RedrawFilterView() {
  indicators_.ClearFilterView();
  FilterCurves curves = ComputeFilterView(SliderPosition(panel_.BandwidthBar(), kBandwidthMin, kBandwidthMax),
                                          SliderPosition(panel_.VolymBar1(), kAfGainMin, kAfGainMax), FilterTaps, View);
  cwFilterInView_ = CwFilterOf(panel_.TestButton1());
  if (cwFilterInView_) curves = CwFilterView(*cwFilterInView_);
  indicators_.DrawFilterView(curves);
  return curves;
}

namespace {
bool SameCwFilter(const std::optional<CwFilter>& x, const std::optional<CwFilter>& y) {
  if (!x || !y) return !x && !y;
  return x->shape == y->shape && x->lowEdgeHz == y->lowEdgeHz && x->highEdgeHz == y->highEdgeHz && x->gain == y->gain &&
         x->apfWidthHz == y->apfWidthHz && x->notchHz == y->notchHz && x->notchWidthHz == y->notchWidthHz;
}
}  // namespace

void Engine::ShowReceiverInView() {
  std::optional<CwFilter> wanted = CwFilterOf(panel_.TestButton1());
  if (SameCwFilter(wanted, cwFilterInView_)) return;
  cwFilterInView_ = std::move(wanted);
  indicators_.ClearFilterView();
  indicators_.DrawFilterView(cwFilterInView_ ? CwFilterView(*cwFilterInView_) : CurvesOfTaps(FilterTaps, View));
}

std::optional<CwFilter> Engine::CwFilterOf(bool testA) const {
  const ReceiverChoice& receiver = receivers_[testA ? 0 : 1];
  if (!receiver.cwFilter) return std::nullopt;
  const double centre = receiver.centreHz != 0 ? receiver.centreHz : WantedPitchHeard(panel_.CWpitch());
  return DesignReceiverFilter(receiver, centre, CwAfGain(SliderPosition(panel_.VolymBar1(), kAfGainMin, kAfGainMax)));
}

namespace {
// Positions first .. last of a buffer, the stretch a stage works on.
std::span<int16_t> Stretch(SoundBuffer& buffer, int32_t first, int32_t last) {
  return std::span<int16_t>(buffer).subspan(static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
}
}  // namespace

void Engine::AddQRM(SoundBuffer& target, std::string_view codes, int32_t amplitude, const PropagationPreset* fading) {
  const int32_t signalEnd = WritePos;
  const int32_t qrmEnd = KeyQRM(codes, amplitude);
  if (fading != nullptr) FadeQRM(*fading, qrmEnd);
  MixQRM(target);
  WritePos = std::max(signalEnd, qrmEnd);
}

int32_t Engine::KeyQRM(std::string_view codes, int32_t amplitude) {
  Entering(RunStage::InterfererKeying);
  const int32_t signalEnd = WritePos;
  WritePos = kSignalStart;
  // The interferer is keyed at its own pitch by lending its text to CWpitch, which gets its
  // own text back however the keying ends.
  const OnScopeExit pitchBack{[this, own = panel_.CWpitch()] { panel_.SetCWpitch(own); }};
  panel_.SetCWpitch(panel_.QRMpitch());
  keyer.Furthest = kSignalStart;
  keyer.SendText(QrmBuffer, codes, amplitude);
  ClearBeyond(QrmBuffer, keyer.Furthest);
  const int32_t qrmEnd = WritePos;
  WritePos = signalEnd;
  return qrmEnd;
}

void Engine::FadeQRM(const PropagationPreset& fading, int32_t qrmEnd) {
  Entering(RunStage::InterfererFading);
  ApplyPropagation(Stretch(QrmBuffer, kSignalStart, qrmEnd), fading,
                   PropagationSeed(fadingSeed_, PropagationStation::Interferer));
}

void Engine::MixQRM(SoundBuffer& target) {
  Entering(RunStage::Mix);
  MixQRMWithin(target, 0, kKeyingLimit);
  Reach(target) = std::max(Reach(target), Reach(QrmBuffer));
}

void Engine::MixQRMWithin(SoundBuffer& target, int32_t first, int32_t last) {
  for (int32_t j = first; j <= last; ++j) target[j] = AddWrapped(target[j], QrmBuffer[j]);
}

void Engine::ClearBeyond(SoundBuffer& buffer, int32_t furthest) {
  int32_t& reach = Reach(buffer);
  if (reach > furthest) std::fill(buffer.begin() + furthest + 1, buffer.begin() + reach + 1, int16_t{0});
  reach = furthest;
}

void Engine::AddNoise(SoundBuffer& buffer, int32_t noise, int32_t qrn) { AddNoise(buffer, noise, qrn, random_); }

void Engine::AddNoise(SoundBuffer& buffer, int32_t noise, int32_t qrn, RandomGenerator& generator) {
  Entering(RunStage::Noise);
  if (AddNoiseAndStatic(buffer, WritePos, noise, qrn, generator)) ShowOverload();
}

void Engine::ShowOverload() {
  overloaded_ = true;
  indicators_.SetOverloadVisible(true);
}

std::optional<int32_t> Engine::PlannedWantedEnd(std::string_view codes, bool withQrm) {
  try {
    int32_t position = WritePos;
    Keyer plan(panel_, position, RampLength, MorseTable);
    plan.planOnly = true;
    plan.SendText(QrmBuffer, codes, 0);
    // The interferer's keying reads the speed the plan has read, and its own pitch, always (its
    // text always keys an element).
    if (withQrm) StrToInt(panel_.QRMpitch());
    return position;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

StoredPanel Engine::PanelLentToQrm() {
  StoredPanel lent;
  lent.values = ReadPanel(panel_);
  lent.SetCWpitch(panel_.QRMpitch());
  return lent;
}

int32_t Engine::PlannedQrmEnd(std::string_view codes) {
  // As KeyQRM keys it: from the start of the signal, at the interferer's pitch.
  StoredPanel lent = PanelLentToQrm();
  int32_t position = kSignalStart;
  Keyer plan(lent, position, RampLength, MorseTable);
  plan.planOnly = true;
  plan.SendText(QrmBuffer, codes, 0);
  return position;
}

int32_t Engine::KeyQRMFromCopy(PanelSettings& lent, std::string_view codes, int32_t amplitude, Progress* keyed) {
  Entering(RunStage::InterfererKeying);
  int32_t position = kSignalStart;
  Keyer qrm(lent, position, RampLength, MorseTable);
  qrm.Furthest = kSignalStart;
  qrm.finalBefore = keyed;
  qrm.SendText(QrmBuffer, codes, amplitude);
  ClearBeyond(QrmBuffer, qrm.Furthest);
  if (keyed != nullptr) keyed->Complete();
  return position;
}

void Engine::FadeWanted(SoundBuffer& image, const Channel& channel) {
  if (channel.wanted == nullptr) return;
  Entering(RunStage::WantedFading);
  ApplyPropagation(Stretch(image, kSignalStart, WritePos), *channel.wanted,
                   PropagationSeed(fadingSeed_, PropagationStation::Wanted));
}

void Engine::StationsInTurn(SoundBuffer& image, const RunStations& run, RandomGenerator& generator,
                            RunMeasurement* measure) {
  // The wide mix, beside the 16-bit one that the figures measure: the wanted station, the
  // interferer added to it, and the same draws of noise and static.
  const auto widen = [&](const SoundBuffer& from, int32_t last, bool add) {
    const std::span<double> wide = WideMix();
    for (int32_t j = kSignalStart; j <= last; ++j) wide[static_cast<size_t>(j)] = (add ? wide[j] : 0.0) + from[j];
  };
  const auto keying = [&] {
    Entering(RunStage::WantedKeying);
    keyer.Furthest = kSignalStart;
    keyer.SendText(image, run.codes, run.amplitude);
    ClearBeyond(image, keyer.Furthest);
  };
  const auto fading = [&] {
    FadeWanted(image, run.channel);
    if (measure) measure->AfterSignal(image);  // the stations as they reach the receiver: faded
    if (wideRun_) widen(image, kBufferSize - 1, false);
  };
  const auto interferer = [&] {
    if (!run.qrm) return;
    AddQRM(image, run.qrmCodes, run.qrmAmplitude, run.channel.interferer);
    if (wideRun_) widen(QrmBuffer, kKeyingLimit, true);
    if (measure) measure->AfterMix(image, QrmBuffer);
  };
  const auto noise = [&] {
    if (measure) measure->BeforeNoise(image, WritePos, run.noise, run.qrn, generator);
    if (wideRun_)
      AddNoiseAndStaticWide(WideMix(), WritePos, run.noise, run.qrn, generator, measure ? &wideCrashes_ : nullptr);
    AddNoise(image, run.noise, run.qrn, generator);
    if (run.band != nullptr) {
      // Over the noise stage's positions, from a generator of its own; the wide mix gets the same
      // values.
      const bool keep = measure != nullptr || wideRun_;
      if (keep && bandAdded_.size() < kBufferSize) bandAdded_.assign(kBufferSize, 0);
      if (AddBandNoise(image, kNoiseFirstPosition, WritePos, run.band->calibration.noiseRms, run.bandSeed,
                       keep ? &bandAdded_ : nullptr))
        ShowOverload();
      if (measure) measure->AfterBandNoise(bandAdded_, WritePos);
      if (wideRun_) {
        const std::span<double> wide = WideMix();
        for (int32_t j = kNoiseFirstPosition; j <= WritePos; ++j) wide[static_cast<size_t>(j)] += bandAdded_[j];
      }
    }
  };
  const auto nothingToAbandon = [] {};
  // One core, each stage on what the one before it made (the figures told of each).
  enum : Products { kKeyed = 1, kFaded = 2, kMixed = 4, kHeard = 8 };
  const Piece step[] = {
      {"the wanted station's keying", PieceCore::Caller, 0, kKeyed, WorkRef(keying)},
      {"the wanted station's fading", PieceCore::Caller, kKeyed, kFaded, WorkRef(fading)},
      {"the interferer", PieceCore::Caller, kFaded, kMixed, WorkRef(interferer)},
      {"the noise", PieceCore::Caller, kMixed, kHeard, WorkRef(noise)},
  };
  RunStep(step, false, WorkRef(nothingToAbandon));
}

void Engine::KeyWanted(SoundBuffer& image, const RunStations& run, WriteWindow window, Progress* keyed) {
  Entering(RunStage::WantedKeying);
  const OnScopeExit keyerBack{[this] {
    keyer.window = {};
    keyer.finalBefore = nullptr;
  }};
  keyer.window = window;
  keyer.finalBefore = keyed;
  keyer.Furthest = kSignalStart;
  keyer.SendText(image, run.codes, run.amplitude);
}

void Engine::KeyWantedFromCopy(SoundBuffer& image, const RunStations& run, PanelSettings& panel, int32_t start,
                               WriteWindow window) {
  Entering(RunStage::WantedKeying);
  int32_t position = start;
  Keyer stretch(panel, position, RampLength, MorseTable);
  stretch.window = window;
  stretch.SendText(image, run.codes, run.amplitude);
}

void Engine::StationsOnTwoCores(SoundBuffer& image, const RunStations& run, RandomGenerator& generator,
                                int32_t wantedEnd) {
  const bool fast = CurrentImplementation() == Implementation::Fast;
  const bool qrmFades = run.qrm && run.channel.interferer != nullptr;
  // The interferer first, so that its fading can go beside the wanted station. On the fast path
  // a steady interferer's end is planned instead, and this core keys it while the other already
  // draws the noise up to the end.
  const bool qrmPlanned = fast && run.qrm && !qrmFades;
  const int32_t qrmEnd = !run.qrm     ? kSignalStart
                         : qrmPlanned ? PlannedQrmEnd(run.qrmCodes)
                                      : KeyQRM(run.qrmCodes, run.qrmAmplitude);
  const int32_t end = std::max(wantedEnd, qrmEnd);
  // A fading wanted station on the fast path takes StationsFadingBehindKeying.
  const bool wantedFades = run.channel.wanted != nullptr;
  // The noise depends only on the generator and the end: on the fast path it is drawn apart and
  // added once the stations are in.
  RandomGenerator drawn = generator;
  const auto interfererAndNoise = [&] {
    if (qrmFades) FadeQRM(*run.channel.interferer, qrmEnd);
    if (fast) {
      Entering(RunStage::Noise);
      DrawNoiseAndStaticApart(noiseApart_, end, run.noise, run.qrn, drawn);
    }
  };
  // On the fast path the second core also keys the wanted station's last stretch, into the same
  // image, from a copy of the panel.
  const int32_t split =
      fast ? kSignalStart + static_cast<int32_t>((wantedEnd - kSignalStart) * kWantedShare) : kBufferSize;
  StoredPanel panelCopy;
  if (fast) panelCopy.values = ReadPanel(panel_);
  const int32_t start = WritePos;
  const auto besideTheKeying = [&] {
    if (fast) KeyWantedFromCopy(image, run, panelCopy, start, {split, kBufferSize});
    if (!wantedFades) interfererAndNoise();
  };
  const auto keying = [&] {
    if (qrmPlanned) KeyQRM(run.qrmCodes, run.qrmAmplitude);
    KeyWanted(image, run, {0, split});
  };
  const auto fading = [&] { FadeWanted(image, run.channel); };
  const auto nothingToAbandon = [] {};
  // Two steps, neither waiting for the other's pieces: the keying (the helper's part only where
  // it does anything), then, for a fading wanted station, its fading beside the interferer's.
  const Piece keyingStep[] = {
      {"the wanted station's last stretch, the interferer's fading and the noise", PieceCore::Helper, 0, 0,
       WorkRef(besideTheKeying)},
      {"the interferer's and the wanted station's keying", PieceCore::Caller, 0, 0, WorkRef(keying)},
  };
  const bool besideKeys = fast || (!wantedFades && qrmFades);
  RunStep(std::span(keyingStep).subspan(besideKeys ? 0 : 1), run.shared, WorkRef(nothingToAbandon));
  ClearBeyond(image, keyer.Furthest);
  if (wantedFades) {
    const Piece fadingStep[] = {
        {"the interferer's fading", PieceCore::Helper, 0, 0, WorkRef(interfererAndNoise)},
        {"the wanted station's fading", PieceCore::Caller, 0, 0, WorkRef(fading)},
    };
    RunStep(std::span(fadingStep).subspan(qrmFades ? 0 : 1), run.shared, WorkRef(nothingToAbandon));
  }
  if (run.qrm) {
    MixQRM(image);
    WritePos = std::max(WritePos, qrmEnd);
  }
  if (fast && WritePos == end) {
    generator = drawn;
    if (AddNoiseApart(image, noiseApart_)) ShowOverload();
  } else {
    AddNoise(image, run.noise, run.qrn, generator);
  }
}

namespace {
// The share of the wanted station's stretch that the CW filter's core keys before it starts
// filtering, while the other core keys the interferer and begins the noise; that core then keys
// the rest of the wanted station ahead of the filter. Of 0.15 to 0.4, 0.3 gave the shortest
// run on the 2-core development machine.
constexpr double kReceiverWantedShare = 0.3;
// With spare cores the other core keys only the wanted station, far ahead of the filter.
constexpr double kReceiverWantedShareBesideSpares = 0.02;
}  // namespace

void Engine::StationsFadingBehindKeying(SoundBuffer& image, const RunStations& run, RandomGenerator& generator,
                                        int32_t wantedEnd) {
  // Both stations' ends are planned, so that the other cores start at once. This core makes the
  // wanted station's fading gains and keys it, saying how far it is keyed for good; the second
  // core fades it right behind the keying. The interferer (keyed from a copy of the panel, with a
  // keyer of its own, and faded) and the noise go to the spare cores where there are any: else
  // the second core takes the interferer before and after its fading, and this core draws the
  // noise once it has keyed.
  const int32_t qrmEnd = run.qrm ? PlannedQrmEnd(run.qrmCodes) : kSignalStart;
  const int32_t end = std::max(wantedEnd, qrmEnd);
  const PropagationPreset& wanted = *run.channel.wanted;
  Progress keyed{kSignalStart};
  RandomGenerator drawn = generator;
  FadingGains gains;
  Progress gainsMade;  // complete once they are made
  StoredPanel lent;    // read here: the panel may belong to a window, which only this thread may ask
  if (run.qrm) lent = PanelLentToQrm();
  const bool spares = run.shared && SpareCoreCount() > 0;
  const auto keyQrm = [&] {
    if (run.qrm) KeyQRMFromCopy(lent, run.qrmCodes, run.qrmAmplitude);
  };
  const auto fadeQrm = [&] {
    if (run.qrm && run.channel.interferer != nullptr) FadeQRM(*run.channel.interferer, qrmEnd);
  };
  const auto interferer = [&] {
    keyQrm();
    fadeQrm();
  };
  const auto noise = [&] {
    Entering(RunStage::Noise);
    DrawNoiseAndStaticApart(noiseApart_, end, run.noise, run.qrn, drawn);
  };
  const auto gainsOfTheFading = [&] {
    gains =
        MakeFadingGains(wantedEnd - kSignalStart + 1, wanted, PropagationSeed(fadingSeed_, PropagationStation::Wanted));
    gainsMade.Complete();
  };
  const auto keying = [&] {
    KeyWanted(image, run, {}, &keyed);
    ClearBeyond(image, keyer.Furthest);
    keyed.Complete();
  };
  const auto fading = [&] {
    gainsMade.AwaitAtLeast(Progress::kAll);
    const auto afterTheKeying = [&](int64_t finalBefore) { keyed.AwaitAtLeast(kSignalStart + finalBefore); };
    Entering(RunStage::WantedFading);
    ApplyPropagation(Stretch(image, kSignalStart, wantedEnd), wanted, gains, SampleSupply(afterTheKeying));
  };
  const auto interfererAroundTheFading = [&] {
    keyQrm();
    fading();
    fadeQrm();
  };
  // Should this core's part fail, the fading's core stops at once instead of fading what is not
  // made.
  const auto abandon = [&] {
    gainsMade.Abandon();
    keyed.Abandon();
  };
  enum : Products { kGains = 1, kKeyed = 2, kFaded = 4, kInterferer = 8, kNoise = 16 };
  if (spares) {
    const Piece step[] = {
        {"the interferer", PieceCore::Spare, 0, kInterferer, WorkRef(interferer)},
        {"the noise", PieceCore::Spare, 0, kNoise, WorkRef(noise)},
        {"the wanted station's fading", PieceCore::Helper, kGains | kKeyed, kFaded, WorkRef(fading)},
        {"the fading's gains", PieceCore::Caller, 0, kGains, WorkRef(gainsOfTheFading)},
        {"the wanted station's keying", PieceCore::Caller, 0, kKeyed, WorkRef(keying)},
    };
    RunStep(step, true, WorkRef(abandon));
  } else {
    // Without spare cores the helper takes the interferer before and after its fading, and this
    // core draws the noise once it has keyed.
    const Piece step[] = {
        {"the interferer and the wanted station's fading", PieceCore::Helper, kGains | kKeyed, kFaded | kInterferer,
         WorkRef(interfererAroundTheFading)},
        {"the fading's gains", PieceCore::Caller, 0, kGains, WorkRef(gainsOfTheFading)},
        {"the wanted station's keying", PieceCore::Caller, 0, kKeyed, WorkRef(keying)},
        {"the noise", PieceCore::Caller, 0, kNoise, WorkRef(noise)},
    };
    RunStep(step, run.shared, WorkRef(abandon));
  }
  if (run.qrm) MixQRM(image);
  WritePos = end;
  generator = drawn;
  if (AddNoiseApart(image, noiseApart_)) ShowOverload();
}

void Engine::StationsIntoReceiver(SoundBuffer& image, const RunStations& run, RandomGenerator& generator,
                                  int32_t wantedEnd, const WideReceiver& receiver) {
  // With three spare cores the interferer, the noise and their mix into the image each go to
  // one, the run's end planned so that they start at once, and the filter's core keys only a
  // short first stretch before it filters what the mix has made final. With fewer the mix would
  // wait for a piece queued behind another, and the filter for the mix.
  const bool spares = run.shared && SpareCoreCount() >= 3;
  const double share = spares ? kReceiverWantedShareBesideSpares : kReceiverWantedShare;
  const int32_t split = kSignalStart + static_cast<int32_t>((wantedEnd - kSignalStart) * share);
  StoredPanel panelCopy;  // before the interferer's keying lends CWpitch its pitch
  panelCopy.values = ReadPanel(panel_);
  StoredPanel lent;  // read here: the panel may belong to a window, which only this thread may ask
  if (spares && run.qrm) lent = PanelLentToQrm();
  const int32_t start = WritePos;

  // What the filter's core waits for: the wanted station keyed for good before `keyed` (from the
  // split on; the filter's core keys what lies before it, `firstKeyed`), where the run ends
  // (`end`: 0 until known), the interferer final before `qrmFinal` (a steady one as it is keyed
  // on a spare core, a fading one once faded), the noise drawn (`drawn`), and with spare cores
  // the mix of these made before `mixed`.
  Progress end;
  Progress keyed{split};
  Progress firstKeyed;
  Progress qrmFinal{run.qrm ? kSignalStart : Progress::kAll};
  Progress mixed{kSignalStart};
  NoiseDrawn drawn;
  RandomGenerator drawing = generator;
  bool overload = false;
  int32_t added = kSignalStart;  // positions before it hold the interferer and their own noise
  const CarrierTone carrier = CarrierOf(run.channel.carrierHz, run.channel.carrierDb, run.amplitude);
  size_t lifted = 0;
  // The blanker goes with the mix, on whichever core makes it, two positions behind it (a crash
  // lifts the two before it) until the run's end; the receiver then has none of its own.
  std::optional<NoiseBlanker> blanker;
  if (receiver.blanker.on) blanker.emplace(receiver.blanker);
  WideReceiver unblanked = receiver;
  unblanked.blanker.on = false;
  if (unblanked.cwFilter) unblanked.leadIn = CarrierLeadIn(carrier);
  int32_t blankedBefore = kSignalStart;
  // The interferer and the noise added to the image up to `before`, once all three are there.
  const auto mixBefore = [&](int32_t before) {
    if (before <= added) return;
    Entering(RunStage::Mix);
    firstKeyed.AwaitAtLeast(split);
    if (before > split) keyed.AwaitAtLeast(before);
    qrmFinal.AwaitAtLeast(before);
    const NoiseDrawn::Progress drawnSoFar = drawn.AwaitBefore(before);
    overload |= MixWideApartBefore(WideMix(), image, run.qrm ? &QrmBuffer : nullptr, noiseApart_, added, before,
                                   drawnSoFar.listed, lifted);
    AddCarrierWithin(WideMix(), carrier, added, before - 1);
    added = before;
    if (blanker) {
      const bool whole = before > static_cast<int32_t>(end.AwaitAtLeast(1));
      const int32_t upTo = whole ? before : before - 2;
      if (upTo > blankedBefore) {
        blanker->Blank(WideStretch(blankedBefore, upTo - 1), blankedBefore - kSignalStart);
        blankedBefore = upTo;
      }
    }
  };
  // Whether a spare core mixes (else the filter's core does): told before the run's end is
  // published, and read after it is.
  bool mixOnSpares = false;
  const auto keyFirstAndFollow = [&] {
    {
      const AbandonOnUnwind making{firstKeyed};
      KeyWantedFromCopy(image, run, panelCopy, start, {0, split});
      firstKeyed.Complete();
    }
    const auto runEnd = static_cast<int32_t>(end.AwaitAtLeast(1));
    const bool mixedElsewhere = mixOnSpares;
    const auto mixedBefore = [&](int64_t finalBefore) {
      // Two positions further: a crash lifts the two positions before it.
      const int32_t before = std::min(runEnd + 1, kSignalStart + static_cast<int32_t>(finalBefore) + 2);
      if (mixedElsewhere) {
        mixed.AwaitAtLeast(before);
      } else {
        mixBefore(before);
      }
    };
    Entering(RunStage::Receiver);
    const SampleSupply supply(mixedBefore);
    ApplyWideReceiver(WideStretch(kSignalStart, runEnd), Stretch(image, kSignalStart, runEnd), RightEar(runEnd),
                      unblanked, false, &supply);
  };
  int32_t last = wantedEnd;
  if (spares && run.qrm) last = std::max(wantedEnd, PlannedQrmEnd(run.qrmCodes));
  const bool qrmFades = run.qrm && run.channel.interferer != nullptr;
  const auto fadeQrm = [&](int32_t qrmEnd) {
    if (qrmFades) FadeQRM(*run.channel.interferer, qrmEnd);
  };
  // Each piece abandons what it makes should it fail, so that the mix and the filter stop too.
  const auto interferer = [&] {
    const AbandonOnUnwind making{qrmFinal};
    if (run.qrm) fadeQrm(KeyQRMFromCopy(lent, run.qrmCodes, run.qrmAmplitude, qrmFades ? nullptr : &qrmFinal));
    qrmFinal.Complete();
  };
  const auto noise = [&] {
    const AbandonOnUnwind making{drawn};
    Entering(RunStage::Noise);
    DrawNoiseAndStaticApart(noiseApart_, last, run.noise, run.qrn, drawing, &drawn);
  };
  const auto mix = [&] {
    const AbandonOnUnwind making{mixed};
    constexpr int32_t kStretch = 2048;
    while (added <= last) {
      mixBefore(std::min(last + 1, added + kStretch));
      mixed.Publish(added);
    }
  };
  const auto runsEnd = [&] { end.Publish(last); };
  const auto interfererAndEnd = [&] {
    const int32_t qrmEnd = run.qrm ? KeyQRM(run.qrmCodes, run.qrmAmplitude) : kSignalStart;
    last = std::max(wantedEnd, qrmEnd);
    end.Publish(last);
    fadeQrm(qrmEnd);
    qrmFinal.Complete();
  };
  const auto keying = [&] {
    KeyWanted(image, run, {split, kBufferSize}, &keyed);
    ClearBeyond(image, keyer.Furthest);
    keyed.Complete();
  };
  // Should this core's part fail, everything not yet made is abandoned before the other cores
  // are joined: a piece that was never taken makes nothing, and whoever waits for it stops.
  const auto abandon = [&] {
    end.Abandon();
    keyed.Abandon();
    qrmFinal.Abandon();
    drawn.Abandon();
    mixed.Abandon();
  };
  enum : Products { kEnd = 1, kKeyed = 2, kFirstKeyed = 4, kInterferer = 8, kNoise = 16, kMixed = 32, kHeard = 64 };
  constexpr Products kMade = kEnd | kKeyed | kInterferer | kNoise;
  if (spares) {
    // A spare core's mix runs ahead of a filter on a core of its own; a run that holds the helper
    // itself (the copy test's next trial) keys the first stretch, mixes and filters in the end.
    const Piece step[] = {
        {"the first stretch and the receiver", PieceCore::Helper, kMade | kMixed, kFirstKeyed | kHeard,
         WorkRef(keyFirstAndFollow)},
        {"the run's end", PieceCore::Caller, 0, kEnd, WorkRef(runsEnd)},
        {"the interferer", PieceCore::Spare, 0, kInterferer, WorkRef(interferer)},
        {"the noise", PieceCore::Spare, 0, kNoise, WorkRef(noise)},
        {"the mix", PieceCore::SpareBesideHelper, kFirstKeyed | kKeyed | kInterferer | kNoise, kMixed, WorkRef(mix)},
        {"the wanted station's keying", PieceCore::Caller, 0, kKeyed, WorkRef(keying)},
    };
    RunStep(step, true, WorkRef(abandon), &mixOnSpares);
  } else {
    const Piece step[] = {
        {"the first stretch, the mix and the receiver", PieceCore::Helper, kMade, kFirstKeyed | kHeard,
         WorkRef(keyFirstAndFollow)},
        {"the interferer and the run's end", PieceCore::Caller, 0, kEnd | kInterferer, WorkRef(interfererAndEnd)},
        {"the noise", PieceCore::Caller, 0, kNoise, WorkRef(noise)},
        {"the wanted station's keying", PieceCore::Caller, 0, kKeyed, WorkRef(keying)},
    };
    RunStep(step, run.shared, WorkRef(abandon));
  }
  // The interferer outside the filtered stretch, as the whole buffer takes it otherwise.
  if (run.qrm) {
    MixQRMWithin(image, 0, kSignalStart - 1);
    MixQRMWithin(image, last + 1, kKeyingLimit);
    Reach(image) = std::max(Reach(image), Reach(QrmBuffer));
  }
  WritePos = last;
  generator = drawing;
  if (overload) ShowOverload();
}

void Engine::SetFiguresWanted(bool wanted) {
  figuresWanted_ = wanted;
  if (wanted && !measurement_) measurement_ = std::make_unique<RunMeasurement>();
}

bool Engine::MeasureLastRun(bool testA) {
  std::optional<CompletedRun>& record = lastRun_[testA ? 0 : 1];
  if (!record || record->figures || record->unmeasurable || !record->image) return false;
  const RunSettings& s = record->settings;
  try {
    StoredPanel panel;
    StoredIndicators indicators;
    RecordedSound sound;
    Engine again(panel, indicators, sound);
    // The run as its record says it was made, with the ramp and the taps it had.
    ConfigureRun(
        again, panel, RunSetUpOf(s),
        {.decimalSeparator = decimalSeparator_, .figures = true, .rampLength = s.rampLength, .taps = record->taps});
    again.RunButton1Click();
    const std::optional<CompletedRun>& made = again.LastRun(testA);
    if (made && made->figures && made->image && *made->image == *record->image) {
      record->figures = made->figures;
      return true;
    }
  } catch (const std::exception&) {
    // A run that completed once completes again; should it not, it stays unmeasured.
  }
  record->unmeasurable = true;
  return false;
}

void Engine::SetSameNoise(bool on) {
  noiseOfSetUp_ = {};
  if (!on) {
    sameNoise_.reset();
  } else if (!sameNoise_) {
    sameNoise_ = random_;  // a copy: the generator itself goes on as before
  }
}

RunSettings Engine::CaptureSettings(bool testA, int32_t amplitude, int32_t qrmAmplitude) const {
  RunSettings s = SettingsFromPanel(ReadPanel(panel_), testA);
  s.rampLength = RampLength;
  s.amplitude = amplitude;
  s.qrmAmplitude = qrmAmplitude;
  s.sameNoise = sameNoise_.has_value();
  const Channel& channel = channels_[testA ? 0 : 1];
  if (channel.wanted != nullptr) s.fading = channel.wanted->name;
  if (channel.interferer != nullptr) s.qrmFading = channel.interferer->name;
  s.carrierHz = channel.carrierHz;
  s.carrierDb = channel.carrierDb;
  s.fadingSeed = fadingSeed_;
  PutReceiver(s, receivers_[testA ? 0 : 1]);
  s.band = bands_[testA ? 0 : 1];
  return s;
}

RunSettings Engine::PendingSettings(bool testA) const {
  RunSettings s = CaptureSettings(testA, 0, 0);
  // The test not selected keeps its power and gain in its labels.
  if (testA != panel_.TestButton1()) {
    s.power = WithoutUnit(indicators_.Label(testA ? PanelLabel::Label1 : PanelLabel::Label3), 2);
    s.gain = WithoutUnit(indicators_.Label(testA ? PanelLabel::Label2 : PanelLabel::Label4), 3);
  }
  const std::optional<uint32_t>& ofSetUp = NoiseOfSetUp(testA);
  s.noiseSeed = ofSetUp ? *ofSetUp : sameNoise_ ? sameNoise_->Seed() : random_.Seed();
  return s;
}

std::vector<std::string> Engine::OpenSetUp(const SetUp& setUp) {
  const int selected = setUp.selectedA ? 0 : 1;
  const RunSettings& s = *setUp.tests[static_cast<size_t>(selected)];
  // Each test's power and gain go where the window keeps them, its labels; selecting the test then
  // brings them into the edits, as a click on its button does.
  for (int t = 0; t < 2; ++t) {
    const auto& test = setUp.tests[static_cast<size_t>(t)];
    if (!test) continue;
    indicators_.SetLabel(t == 0 ? PanelLabel::Label1 : PanelLabel::Label3, test->power + " W");
    indicators_.SetLabel(t == 0 ? PanelLabel::Label2 : PanelLabel::Label4, test->gain + " dB");
    const RunSetUp user = RunSetUpOf(*test);
    channels_[static_cast<size_t>(t)] = user.channel;
    receivers_[static_cast<size_t>(t)] = user.receiver;
    bands_[static_cast<size_t>(t)] = user.band;
  }
  SelectTest(setUp.selectedA);
  const RunSetUp user = RunSetUpOf(s);
  SetControls([&user](PanelSettings& panel) { WriteSharedControls(panel, user.panel); }, user.keyingPicked);
  fadingSeed_ = user.fadingSeed;
  scene_ = setUp.scene;
  // Same noise starts from the set-up's noise state, so that the noise is the one the set-up had;
  // without it the noise goes on from the program-wide generator.
  SetSameNoise(false);
  if (s.sameNoise) sameNoise_.emplace().SetSeed(s.noiseSeed);
  // Each test's own noise state says what it heard, with same noise or without: its runs hear
  // that again, in whatever order they come.
  for (int t = 0; t < 2; ++t) {
    const auto& test = setUp.tests[static_cast<size_t>(t)];
    if (test) noiseOfSetUp_[static_cast<size_t>(t)] = test->noiseSeed;
  }

  // The panel holds one of each shared control: the other test's differing values cannot be set.
  std::vector<std::string> notes;
  const auto& other = setUp.tests[static_cast<size_t>(1 - selected)];
  if (other) {
    for (const SettingDescription& setting : SettingSchema()) {
      if (setting.scope != SettingScope::Shared || setting.kind == SettingKind::Derived) continue;
      if (setting.key == "noise_seed" || setting.key == "same_noise") continue;  // each test has its own
      if (setting.get(*other) != setting.get(s)) notes.emplace_back(setting.key);
    }
  }
  return notes;
}

void Engine::SetControls(const std::function<void(PanelSettings&)>& controls, bool keyingPicked, bool redraw) {
  controls(panel_);
  if (keyingPicked) {
    keying1Change();
  } else {
    RampLength = kStartUpRamp;  // as after start-up, before any shape is picked
  }
  if (redraw) RedrawFilterView();
}

void Engine::PrepareWideMix(const ReceiverChoice& receiver, bool figures) {
  wideRun_ = receiver.Wide();
  binauralRun_ = receiver.binaural;
  wideCrashes_.clear();
  if (figures && receiver.blanker.on) wideCrashes_.reserve(static_cast<size_t>(kKeyingLimit / 128));
  if (wideRun_ && !wideMix_) wideMix_ = std::make_unique<double[]>(static_cast<size_t>(kBufferSize));
  if (binauralRun_ && !rightEar_) rightEar_ = std::make_unique<SoundBuffer>();
}

std::span<int16_t> Engine::RightEar(int32_t last) {
  if (!binauralRun_) return {};
  return Stretch(*rightEar_, kSignalStart, last);
}

WideReceiver Engine::WideReceiverOf(const ReceiverChoice& receiver, const std::optional<CwFilter>& cwFilter) const {
  WideReceiver wide;
  wide.cwFilter = cwFilter;
  // Without the CW filter the main window's filter switch says whether the low-pass filters.
  if (!cwFilter && panel_.FilterBox()) wide.lowPass = FilterTaps;
  wide.afGain = CwAfGain(SliderPosition(panel_.VolymBar1(), kAfGainMin, kAfGainMax));
  wide.blanker = receiver.blanker;
  wide.agc = receiver.agc;
  wide.binaural = receiver.binaural;
  wide.binauralPitchHz = WantedPitchHeard(panel_.CWpitch());
  return wide;
}

void Engine::RunFilter(SoundBuffer& buffer) { FilterPass(buffer, WritePos, FilterTaps); }

std::string_view Engine::QrmText(bool testA) { return testA ? kQrmTextA : kQrmTextB; }

void Engine::FadeEnds(SoundBuffer& buffer) { pelqor::FadeEnds(buffer, WritePos); }

void Engine::RunButton1Click() {
  WritePos = kSignalStart;
  overloaded_ = false;
  indicators_.SetOverloadVisible(false);
  const bool testA = panel_.TestButton1();
  SoundBuffer& image = testA ? SoundA : SoundB;
  keyer.SendDotSpace(image);

  const float gain = ToSingle(StrToFloat(panel_.Edit2(), decimalSeparator_));
  int32_t amplitude = ToneAmplitude(StrToFloat(panel_.PWREdit1(), decimalSeparator_), gain);
  const float qrmGain = ToSingle(StrToFloat(panel_.QRMant(), decimalSeparator_));
  int32_t qrmAmplitude = ToneAmplitude(StrToFloat(panel_.QRMpedit(), decimalSeparator_), qrmGain);
  // In a ham's terms the stations are keyed at their levels at the receiver's input.
  const BandSettings& bandSettings = bands_[testA ? 0 : 1];
  std::optional<BandPlan> band;
  if (BandOn(bandSettings)) {
    try {
      band = PlanOf(bandSettings);
    } catch (const BandError& e) {
      throw PelqorError(e.what());
    }
    amplitude = ToneAmplitudeOfDbm(
        band->calibration,
        LevelAtInputDbm(band->signalDbm, StrToFloat(panel_.PWREdit1(), decimalSeparator_), gain, band->pathLossDb));
    qrmAmplitude = ToneAmplitudeOfDbm(
        band->calibration,
        LevelAtInputDbm(band->qrmDbm, StrToFloat(panel_.QRMpedit(), decimalSeparator_), qrmGain, band->pathLossDb));
  }

  indicators_.SetRunCursor(RunCursor::crHourGlass);
  indicators_.SetLabel(testA ? PanelLabel::Label1 : PanelLabel::Label3, panel_.PWREdit1() + " W");
  indicators_.SetLabel(testA ? PanelLabel::Label2 : PanelLabel::Label4, panel_.Edit2() + " dB");
  indicators_.SetLabel(testA ? PanelLabel::Qlabel1 : PanelLabel::Qlabel2,
                       panel_.QRMpedit() + "W, " + panel_.QRMant() + " dB");

  // The record is committed only when the run completes; the measurement watches the keyer
  // until then, however the run ends.
  RunSettings settings = CaptureSettings(testA, amplitude, qrmAmplitude);
  RunMeasurement* measure = figuresWanted_ ? measurement_.get() : nullptr;
  const OnScopeExit unwatched{[this] { keyer.observer = nullptr; }};
  if (measure) {
    measure->Begin(image, QrmBuffer);
    keyer.observer = measure;
  }

  // Until the run completes, nothing is known of what its stages left in the buffers.
  const OnUnwind reachUnknown{[this, &image] { Reach(image) = Reach(QrmBuffer) = kBufferSize - 1; }};
  // With same noise on, the stage draws from a copy of the saved state; after a set-up, from a
  // copy of the state it gave the test.
  const std::optional<uint32_t>& ofSetUp = NoiseOfSetUp(testA);
  RandomGenerator apart = sameNoise_.value_or(random_);
  if (ofSetUp) apart.SetSeed(*ofSetUp);
  RandomGenerator& generator = ofSetUp || sameNoise_ ? apart : random_;
  settings.noiseSeed = generator.Seed();
  // The band noise takes the noise slider's place.
  const int32_t noise = band ? 0 : SliderPosition(panel_.Noise1(), kNoiseMin, kNoiseMax);
  const int32_t qrn = SliderPosition(panel_.QRN1(), kNoiseMin, kNoiseMax);
  const std::string codes = ToKeyerCodes(panel_.Edit3());
  const std::string_view qrmCodes = QrmText(testA);
  RunStations stations{
      codes, amplitude, panel_.QRMbox(),         qrmCodes,         qrmAmplitude, channels_[testA ? 0 : 1],
      noise, qrn,       band ? &*band : nullptr, bandSettings.seed};
  // A plan of the keying, when it succeeds, says where the keying ends and that it cannot fail.
  // The figures measure each station as it is made, and a run whose keying is to fail must fail
  // where it would: those take the stages in turn.
  // A band run adds its noise after the static, in turn.
  const std::optional<int32_t> wantedEnd =
      measure == nullptr && !band ? PlannedWantedEnd(codes, stations.qrm) : std::nullopt;
  const ReceiverChoice& receiver = receivers_[testA ? 0 : 1];
  // In the low-pass's place, from the start of the signal.
  std::optional<CwFilter> cwFilter = CwFilterOf(testA);
  const int32_t plannedEnd = wantedEnd.value_or(kSignalStart);
  // The automatic notch looks at everything that reaches the receiver before it filters.
  const bool autoNotch = cwFilter.has_value() && receiver.notch == NotchMode::Auto;
  // A short run keeps to this core: another's wake-up (and in a fresh process its thread's start)
  // would cost more than it saves. A longer one that will share work with the spare cores starts
  // them now, while this core goes on.
  const auto longFrom = [](int32_t end) { return end - kSignalStart >= kSharedRunFrom; };
  stations.shared = longFrom(plannedEnd) || (wantedEnd && stations.qrm && longFrom(PlannedQrmEnd(qrmCodes)));
  if (stations.shared && (stations.channel.wanted != nullptr || cwFilter || panel_.FilterBox())) StartSpareCores();
  const bool wide = receiver.Wide();
  std::optional<WideReceiver> wideReceiver;
  if (wide) wideReceiver = WideReceiverOf(receiver, cwFilter);
  PrepareWideMix(receiver, measure != nullptr);
  if (wantedEnd.has_value() && wide && stations.channel.wanted == nullptr && !autoNotch &&
      CurrentImplementation() == Implementation::Fast) {
    StationsIntoReceiver(image, stations, generator, plannedEnd, *wideReceiver);
  } else {
    if (wide) {
      // The stations one after the other, the mix made wide beside the image.
      StationsInTurn(image, stations, generator, measure);
    } else if (wantedEnd.has_value() && stations.channel.wanted != nullptr &&
               CurrentImplementation() == Implementation::Fast) {
      StationsFadingBehindKeying(image, stations, generator, plannedEnd);
    } else if (wantedEnd.has_value()) {
      StationsOnTwoCores(image, stations, generator, plannedEnd);
    } else {
      StationsInTurn(image, stations, generator, measure);
    }
    const CarrierTone carrier = CarrierOf(stations.channel.carrierHz, stations.channel.carrierDb, amplitude);
    AddCarrierWithin(image, carrier, kSignalStart, WritePos);
    if (wide) AddCarrierWithin(WideMix(), carrier, kSignalStart, WritePos);
    if (autoNotch) {
      // The CW filter always takes the wide mix: the search hears it held at full scale, as a
      // receiver's input clips, rather than wrapped.
      const std::span<const double> mix = WideStretch(kSignalStart, WritePos);
      std::vector<int16_t> held(mix.size());
      std::ranges::transform(mix, held.begin(),
                             [](double v) { return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0)); });
      const double margin = (cwFilter->highEdgeHz - cwFilter->lowEdgeHz) / 2.0;
      const std::optional<double> carrierHz =
          FindSteadyCarrier(held, cwFilter->lowEdgeHz - margin, cwFilter->highEdgeHz + margin);
      if (carrierHz) wideReceiver->cwFilter = cwFilter = WithNotch(*cwFilter, *carrierHz, receiver.notchWidthHz);
    }
    if (wide) {
      Entering(RunStage::Receiver);
      if (wideReceiver->cwFilter) wideReceiver->leadIn = CarrierLeadIn(carrier);
      if (measure) measure->BeforeWideReceiver(cwFilter, wideReceiver->lowPass);
      const WideReceiverFigures figures =
          ApplyWideReceiver(WideStretch(kSignalStart, WritePos), Stretch(image, kSignalStart, WritePos),
                            RightEar(WritePos), *wideReceiver, measure != nullptr);
      if (measure) {
        if (figures.agc) measure->AfterAgc(*figures.agc, kSignalStart);
        if (receiver.blanker.on) measure->AfterBlanker(figures, kSignalStart, wideCrashes_);
      }
    } else if (panel_.FilterBox()) {
      Entering(RunStage::Receiver);
      if (measure) measure->BeforeFilter(image, WritePos, FilterTaps);
      RunFilter(image);
    }
  }

  const int32_t W = WritePos;
  // Test A declares 50 ms more than it wrote: silence, since the image was cleared beyond the keying.
  const uint32_t dataLength = 2u * static_cast<uint32_t>(W) + (testA ? 4410u : 0u);
  WriteDataLength(image, dataLength);
  FadeEnds(image);
  if (binauralRun_) pelqor::FadeEnds(*rightEar_, W);
  // The fade-in reaches position 1023 however short the signal.
  Reach(image) = std::max(Reach(image), kSignalStart + kFadeSteps);
  indicators_.SetRunCursor(RunCursor::crDefault);

  settings.lastPosition = W;
  settings.dataLength = dataLength;
  settings.time = Clock();
  // The sound plays from a copy of its own, so that the next run may write the buffer meanwhile.
  ImageBytes bytes = copyImages_ ? CopyDeclaredImage(image) : nullptr;
  CompletedRun& record =
      lastRun_[testA ? 0 : 1].emplace(CompletedRun{std::move(settings), std::nullopt, std::move(bytes), overloaded_});
  // A binaural image has no buffer of its own: it is always made, from the image and the right ear.
  if (binauralRun_)
    record.stereo = std::make_shared<const std::vector<uint8_t>>(StereoImageBytes(image, *rightEar_, W));
  record.taps = FilterTaps;
  if (measure) record.figures = measure->Finish(image);
  if (record.image) sound_.Play(record.image, testA ? ImageTag::A : ImageTag::B);
  // The view shows the CW filter this run filtered with, whatever pitch it was drawn for.
  ShowReceiverInView();
  RunCompleted(testA);
}

}  // namespace pelqor
