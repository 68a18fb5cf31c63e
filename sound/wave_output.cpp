#include "sound/wave_output.h"

#include <mmsystem.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "core/constants.h"
#include "synth/extra.h"

namespace pelqor::sound {

namespace {

using Clock = PlaybackClock;

// Blocks of 50 ms, twenty of them queued at the device: a second in hand against a busy machine,
// as on Linux, while a new sound replaces the old one at once (waveOutReset drops what is
// queued) and starts with the first block.
constexpr uint32_t kBytesPerSecond = 2 * kSampleRate;  // 16-bit mono
constexpr size_t kBlockBytes = kBytesPerSecond / 20;
constexpr size_t kQueued = 20;
constexpr DWORD kReportMilliseconds = 50;
// A device that hands back no block for this long has stopped (a sound server that went away
// leaves waveOut waiting for ever): it is let go, and the next sound opens one anew.
constexpr std::chrono::seconds kStall{3};

std::string WaveText(MMRESULT result) {
  wchar_t text[MAXERRORLENGTH] = {};
  if (waveOutGetErrorTextW(result, text, MAXERRORLENGTH) != MMSYSERR_NOERROR)
    return "waveOut error " + std::to_string(result);
  std::string narrow;
  for (const wchar_t* c = text; *c != 0; ++c) narrow += *c < 0x80 ? static_cast<char>(*c) : '?';
  return narrow;
}

}  // namespace

struct WaveSoundOutput::Shared {
  Shared(std::function<UINT()> counter, std::chrono::milliseconds every) : devices(std::move(counter)), watch(every) {}
  std::function<UINT()> devices;
  std::chrono::milliseconds watch;
  PlaybackHandOver handOver;
  mutable std::mutex lock;  // for underruns and the end
  std::vector<WaveSoundOutput::Underrun> underruns;
  HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::atomic<bool> quit{false};
  std::condition_variable ended;  // with `lock`
  bool hasEnded = false;          // the sound thread has ended
  ~Shared() { CloseHandle(wake); }
};

namespace {

// The sound thread: owns the device and its queue of blocks, and tells the playback rules what
// the device does with them.
class SoundThread {
 public:
  explicit SoundThread(std::shared_ptr<WaveSoundOutput::Shared> shared)
      : shared_(std::move(shared)), rules_(shared_->handOver) {}

  void Run() {
    done_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    devices_ = shared_->devices();
    if (devices_ == 0) shared_->handOver.SetAvailable(false);
    // The device is opened before any sound asks for it: the first sound then finds it open, as
    // every later one does, and starts as fast. One that cannot be opened now is said by the
    // first sound, which tries again.
    if (devices_ > 0) Open(/*quiet=*/true);
    while (!shared_->quit) {
      if (const auto request = shared_->handOver.Take()) Begin(request->image);
      Service();
      rules_.Tick(Clock::now());
      if (!rules_.Active()) Watch();
      DWORD timeout = rules_.Active() ? kReportMilliseconds : static_cast<DWORD>(shared_->watch.count());
      if (const auto heardAt = rules_.HeardAt()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*heardAt - Clock::now()).count();
        timeout = static_cast<DWORD>(std::clamp<int64_t>(left, 0, kReportMilliseconds));
      }
      const HANDLE events[] = {shared_->wake, done_};
      WaitForMultipleObjects(2, events, FALSE, timeout);
    }
    Close();
    CloseHandle(done_);
  }

 private:
  // A new sound (or, with null, a stop): what still plays is dropped and this takes its place.
  void Begin(const ImageBytes& image) {
    written_ = 0;
    if (image != nullptr) ++sounds_;
    if (rules_.Begin(image, Clock::now()) && device_ != nullptr) {
      waveOutReset(device_);  // every queued block comes back done
      Reclaim();
    }
    if (!rules_.Active()) return;
    if (device_ == nullptr) Open();
  }

  void Open(bool quiet = false) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = kSampleRate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = kBytesPerSecond;
    const MMRESULT result =
        waveOutOpen(&device_, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(done_), 0, CALLBACK_EVENT);
    if (result != MMSYSERR_NOERROR) {
      device_ = nullptr;
      if (quiet) return;
      shared_->handOver.SetAvailable(false);
      rules_.NoOutput(WaveText(result), Clock::now());
      return;
    }
    shared_->handOver.SetAvailable(true);
  }

  void Close() {
    if (device_ == nullptr) return;
    waveOutReset(device_);
    Reclaim();
    waveOutClose(device_);
    device_ = nullptr;
  }

  // The device failed: the sound ends, the device is let go, and the next sound opens one anew.
  void Lost(MMRESULT result) { Lost(WaveText(result)); }
  void Lost(const std::string& reason) {
    Close();
    shared_->handOver.SetAvailable(false);
    rules_.Lost(reason, Clock::now());
  }

  // While nothing plays: the devices counted, and a change said. Only a change, so that a device
  // that is there but failed to open stays said until a sound opens one.
  void Watch() {
    const UINT devices = shared_->devices();
    if (devices == devices_) return;
    devices_ = devices;
    if (devices == 0) Close();  // what was open is gone; the next sound opens one anew
    shared_->handOver.SetAvailable(devices > 0);
  }

  // Takes back the blocks the device has played; true when any came back.
  bool Reclaim() {
    bool any = false;
    for (Block& block : blocks_) {
      if (!block.queued || !(block.header.dwFlags & WHDR_DONE)) continue;
      waveOutUnprepareHeader(device_, &block.header, sizeof block.header);
      block.queued = false;
      any = true;
    }
    return any;
  }

  size_t Queued() const {
    return static_cast<size_t>(std::count_if(blocks_.begin(), blocks_.end(), [](const Block& b) { return b.queued; }));
  }

  void Service() {
    if (device_ == nullptr) return;
    if (Reclaim()) {
      rules_.Moved(Clock::now());
      // Every block played while the sound still has data to hand over: the device ran dry.
      if (Queued() == 0 && rules_.Writing() && written_ > 0) {
        std::lock_guard guard(shared_->lock);
        shared_->underruns.push_back({sounds_, static_cast<double>(written_) / kBytesPerSecond});
      }
    }
    if (Queued() > 0 && Clock::now() - shared_->handOver.LastMoved() > kStall)
      return Lost(std::string("the sound device stopped taking data"));
    while (rules_.Writing()) {
      const std::span<const uint8_t> pending = rules_.Pending();
      if (pending.empty()) break;
      auto free = std::find_if(blocks_.begin(), blocks_.end(), [](const Block& b) { return !b.queued; });
      if (free == blocks_.end()) break;
      const size_t bytes = std::min(pending.size(), kBlockBytes);
      free->header = {};
      free->header.lpData = reinterpret_cast<LPSTR>(const_cast<uint8_t*>(pending.data()));
      free->header.dwBufferLength = static_cast<DWORD>(bytes);
      MMRESULT result = waveOutPrepareHeader(device_, &free->header, sizeof free->header);
      if (result == MMSYSERR_NOERROR) result = waveOutWrite(device_, &free->header, sizeof free->header);
      if (result != MMSYSERR_NOERROR) return Lost(result);
      free->queued = true;
      rules_.Wrote(bytes, Clock::now());
      written_ += bytes;
    }
    rules_.StartDrain();
    // Every block handed back as played: the sound has been heard.
    if (rules_.Draining() && Queued() == 0) rules_.Drained(std::chrono::microseconds(0), Clock::now());
  }

  struct Block {
    WAVEHDR header{};
    bool queued = false;
  };

  std::shared_ptr<WaveSoundOutput::Shared> shared_;
  PlaybackRules rules_;
  HWAVEOUT device_ = nullptr;
  HANDLE done_ = nullptr;
  UINT devices_ = 0;    // as last counted
  size_t written_ = 0;  // bytes of the sound that plays now handed to the device
  int sounds_ = 0;      // how many sounds have begun
  std::array<Block, kQueued> blocks_{};
};

}  // namespace

WaveSoundOutput::WaveSoundOutput() : WaveSoundOutput(&waveOutGetNumDevs, kDeviceWatch) {}

WaveSoundOutput::WaveSoundOutput(std::function<UINT()> devices, std::chrono::milliseconds watch)
    : shared_(std::make_shared<Shared>(std::move(devices), watch)) {
  thread_ = std::thread([shared = shared_] {
    SoundThread(shared).Run();
    std::lock_guard guard(shared->lock);
    shared->hasEnded = true;
    shared->ended.notify_all();
  });
}

WaveSoundOutput::~WaveSoundOutput() {
  shared_->quit = true;
  SetEvent(shared_->wake);
  if (thread_.joinable()) thread_.join();
}

bool WaveSoundOutput::Shutdown(std::chrono::milliseconds patience) {
  shared_->quit = true;
  SetEvent(shared_->wake);
  std::unique_lock guard(shared_->lock);
  if (!shared_->ended.wait_for(guard, patience, [&] { return shared_->hasEnded; })) return false;
  guard.unlock();
  if (thread_.joinable()) thread_.join();
  return true;
}

void WaveSoundOutput::Play(ImageBytes image, ImageTag tag) {
  if (image == nullptr) return;
  shared_->handOver.Hand(std::move(image), tag);
  SetEvent(shared_->wake);
}

void WaveSoundOutput::Stop() {
  shared_->handOver.Hand(nullptr, ImageTag::Other);
  SetEvent(shared_->wake);
}

std::vector<WaveSoundOutput::Underrun> WaveSoundOutput::Underruns() const {
  std::lock_guard guard(shared_->lock);
  return shared_->underruns;
}

PlaybackProgress WaveSoundOutput::Status() const { return shared_->handOver.Status(); }

bool WaveSoundOutput::SoundAvailable() const { return shared_->handOver.Available(); }

SoundPlaying WaveSoundOutput::PlayingSound() const { return shared_->handOver.Current(); }

int64_t WaveSoundOutput::ElapsedMicroseconds() const { return shared_->handOver.ElapsedMicroseconds(); }

PlaybackProgress WaveSoundOutput::Wait(std::chrono::milliseconds stall, const std::function<void()>& meanwhile) {
  const Clock::time_point start = Clock::now();
  for (;;) {
    if (auto outcome = shared_->handOver.Outcome(start, stall, std::chrono::milliseconds(20))) return *outcome;
    if (meanwhile) meanwhile();
  }
}

std::unique_ptr<DeviceSoundOutput> SystemSoundOutput() { return std::make_unique<WaveSoundOutput>(); }

}  // namespace pelqor::sound
