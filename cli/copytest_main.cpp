// pelqor-copytest: the copy test for a person at the terminal or a program, on A's and B's set-ups.
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <new>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "cli/arguments.h"
#include "cli/copytest_options.h"
#include "cli/listener.h"
#include "copytrial/session.h"
#include "copytrial/test_folder.h"
#include "core/errors.h"
#include "core/output_file.h"
#include "setup/setup_file.h"
#include "sound/play_module.h"
#include "synth/scene_run.h"

namespace {

using namespace pelqor;
using namespace pelqor::copytest;
namespace fs = std::filesystem;

constexpr int kFinished = 0, kNothingDone = 1, kStopped = 2;

volatile std::sig_atomic_t g_signal = 0;
std::atomic<bool> g_trialsOver{false};  // the main thread no longer waits on anything a signal must end
extern "C" void Wake(int) {}

// Ctrl-C, a closed terminal or a polite kill end the copy test between steps, so that the trials
// done are written and the files say it stopped. The three signals are held back in every thread
// from the start (the engine's helper thread and the sound output's are made later and inherit
// that) and taken by a thread of their own, which notes the signal and wakes the main thread's
// blocking read or wait with SIGUSR1 (no restart) until it has left the trials. So no signal ever runs
// a handler on another thread, not even the writer's, which would end the process.
void WatchSignals() {
  sigset_t stops;
  sigemptyset(&stops);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  struct sigaction wake {};
  wake.sa_handler = Wake;
  sigemptyset(&wake.sa_mask);
  wake.sa_flags = 0;
  sigaction(SIGUSR1, &wake, nullptr);
  std::thread([stops, main = pthread_self()] {
    int signal = 0;
    while (sigwait(&stops, &signal) != 0) {
    }
    g_signal = signal;
    while (!g_trialsOver) {
      pthread_kill(main, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }).detach();
}

std::string SignalReason() {
  switch (g_signal) {
    case SIGINT:
      return "interrupted (Ctrl-C)";
    case SIGTERM:
      return "terminated (SIGTERM)";
    case SIGHUP:
      return "the terminal went away (SIGHUP)";
  }
  return "stopped by signal " + std::to_string(g_signal);
}

std::string WithFullStop(std::string message) {
  if (message.empty() || message.back() != '.') message += '.';
  return message;
}

// A's or B's settings from a file: the test a set-up file or report selects, or `which` of a set-up
// file with both.
RunSettings SettingsOf(const std::string& path, std::optional<bool> which) {
  const SetUp setUp = ReadSetUpFile(path, std::localeconv()->decimal_point);
  const bool testA = which.value_or(setUp.selectedA);
  const auto& test = setUp.tests[testA ? 0 : 1];
  if (!test)
    throw SetUpError("'" + path + "' holds no settings for test " + (testA ? "A" : "B") +
                     (which ? ": give a set-up file with both tests, or --a FILE --b FILE" : ""));
  return *test;
}

// What a listener printed, as a copy: one line of printable text. Anything else is said once.
std::string CopyFromOutput(const ListenerOutcome& outcome, int trial) {
  std::string copy;
  size_t dropped = 0;
  for (char c : outcome.output) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n' || c == '\r' || c == '\t') {
      copy += ' ';
    } else if (byte >= 0x20 && byte < 0x7f) {
      copy += c;
    } else {
      ++dropped;
    }
  }
  const size_t first = copy.find_first_not_of(' ');
  copy = first == std::string::npos ? "" : copy.substr(first, copy.find_last_not_of(' ') - first + 1);
  const std::string which = "pelqor-copytest: trial " + std::to_string(trial) + ": ";
  if (dropped > 0)
    std::cerr << which << "the listener printed " << dropped
              << " bytes that are not plain text (control characters or beyond ASCII); they were left out.\n";
  if (outcome.truncated)
    std::cerr << which << "the listener printed more than " << kMostOutput << " bytes; the rest was left out.\n";
  if (copy.empty()) std::cerr << which << "the listener printed no text; counted as nothing copied.\n";
  return copy;
}

// A line from standard input, without its line break; false at its end or on a signal.
bool ReadLine(std::string& line) {
  line.clear();
  for (;;) {
    char c;
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) {
      if (g_signal) return false;
      continue;
    }
    if (n <= 0) return !line.empty();
    if (c == '\n') return true;
    if (c != '\r') line += c;
  }
}

// What was typed before a prompt (a stray Enter while the last trial ended or this one began) is
// no copy of this trial: at a terminal it is dropped as the prompt comes. Piped input is a
// script's copies, one line per trial, and is left as it is.
void DropTypeAhead() {
  if (isatty(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
}

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "pelqor-copytest-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw OutputError("cannot make a folder for the trials' images: " + std::string(std::strerror(errno)));
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

std::string Db(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", std::fabs(value) < 0.05 ? 0.0 : value);
  return text;
}

void PrintSummary(const CopySession& session) {
  const CopyTestSummary s = session.Summary();
  std::cout << SummaryText(s) << "\n";
  // A threshold at an end of the range was not found: the listener copies too little (or too much)
  // at every SNR tried, and the interval only says where the range ends.
  const ProcedureSettings& range = session.Settings().procedure;
  for (const auto& [name, e] : {std::pair{"A", s.a}, std::pair{"B", s.b}}) {
    if (!ThresholdKnown(e)) continue;
    if (e.high_db >= range.highest_db - 0.5)
      std::cout << name << "'s interval reaches the top of the SNRs tried (" << Db(range.highest_db)
                << " dB): its threshold may lie beyond; try a higher --snr-range.\n";
    else if (e.low_db <= range.lowest_db + 0.5)
      std::cout << name << "'s interval reaches the bottom of the SNRs tried (" << Db(range.lowest_db)
                << " dB): its threshold may lie below; try a lower --snr-range.\n";
  }
}

int Run(const CopyTestOptions& options) {
  const RunSettings a = options.setup ? SettingsOf(*options.setup, true) : SettingsOf(*options.a, std::nullopt);
  const RunSettings b = options.setup ? SettingsOf(*options.setup, false) : SettingsOf(*options.b, std::nullopt);
  SessionSettings settings;
  settings.procedure.target = options.target;
  settings.procedure.trials_per_setup = options.trials;
  settings.procedure.stop_width_db = options.stopWidthDb;
  settings.procedure.lowest_db = options.lowestDb;
  settings.procedure.highest_db = options.highestDb;
  settings.material = options.material;
  settings.seed = options.seed ? *options.seed : (uint64_t{std::random_device{}()} << 32) ^ std::random_device{}();
  if (options.scene || options.scenePreset) {
    // A and B hear this scene with its own seeds; a preset is drawn from the test's seed.
    const Scene scene = options.scene ? ReadSceneFile(*options.scene, std::localeconv()->decimal_point).scene
                                      : ScenePreset(*options.scenePreset, settings.seed);
    try {
      CheckScene(scene);
    } catch (const PelqorError& e) {
      throw SetUpError("the scene cannot be rendered: " + WithFullStop(e.what()));
    }
    settings.scene = SceneTrialSettings{scene, options.sceneCalls ? SceneCopy::kCalls : SceneCopy::kWanted};
  }
  std::cout << "Copy test, seed " << settings.seed << " (--seed " << settings.seed << " repeats it)\n" << std::flush;
  CopySession session(a, b, settings, std::localeconv()->decimal_point);
  // The test's own folder in --out, named by when it began, made with its first trial.
  TestFiles results(options.out, LocalTime());
  results.Check();

  const bool person = options.listener.empty();
  std::optional<TempFolder> images;
  if (!person) images.emplace();
  std::unique_ptr<SoundBuffer> sound;
  const bool terminal = isatty(STDIN_FILENO) != 0;
  bool played = false;  // the kept sound output was used
  if (person) {
    sound = std::make_unique<SoundBuffer>();
    std::cout << (session.TrialScoring() == Scoring::kCalls
                      ? "Each trial plays a pile-up; type the calls you copied, in any order, and press Enter (an "
                        "empty line: nothing)."
                      : "Each trial plays one group; type what you copied and press Enter (an empty line: nothing).")
              << (options.replays ? " A line of ? plays the trial again." : "") << "\n";
  }
  const auto began = std::chrono::steady_clock::now();
  std::string stop;  // why the test ended early
  int status = kStopped;
  while (!session.Done()) {
    if (g_signal) {
      stop = SignalReason();
      break;
    }
    if (!std::cout) {
      stop = "cannot write to standard output";
      if (session.TrialsDone() == 0) status = kNothingDone;
      break;
    }
    const PreparedTrial trial = session.Prepare();
    const std::string number = std::to_string(trial.number);
    std::string copy;
    if (person) {
      std::memcpy(sound->data(), trial.image.wav.data(), std::min(trial.image.wav.size(), sizeof(SoundBuffer)));
      std::cout << "Trial " << number << " of at most " << session.MostTrials() << ".\n" << std::flush;
      bool heard = false;
      for (;;) {
        try {
          played = true;
          if (BeginPlaying(*sound) == PlayOutcome::kNoOutput) {
            stop = "no sound output: nothing can be heard (a program can copy instead: --listener CMD)";
            break;
          }
        } catch (const OutputError& e) {
          stop = "the sound output failed: " + std::string(e.what());
          break;
        }
        // While the person listens and copies, the next trial is rendered for whatever copy comes.
        if (!heard) session.RenderAhead();
        heard = true;
        // The prompt comes as the sound starts: a copy may be typed while it plays.
        DropTypeAhead();
        std::cout << "Copy: " << std::flush;
        const bool got = !g_signal && ReadLine(copy);
        try {
          // At a terminal Enter ends the trial, as in the window; a script's line waits for the
          // whole sound, as a person would.
          EndPlaying(terminal || !got);
        } catch (const OutputError& e) {
          stop = "the sound output failed: " + std::string(e.what());
          break;
        }
        if (!got) {
          stop = g_signal ? SignalReason() : "standard input ended";
          break;
        }
        if (options.replays && copy == "?") continue;
        break;
      }
      if (g_signal && stop.empty()) stop = SignalReason();
      if (!stop.empty()) {
        if (!heard && trial.number == 1) status = kNothingDone;
        break;
      }
    } else {
      const std::string file = (fs::path(images->Path()) / ("trial-" + number + ".wav")).string();
      try {
        WriteOutputFile(file, trial.image.wav);
      } catch (const OutputError& e) {
        stop = "the trial's image could not be written for the listener: " + std::string(e.what());
        break;
      }
      const ListenerOutcome outcome = RunListener(options.listener, file, options.timeLimitSeconds, &g_signal);
      fs::remove(file);
      const std::string listener = "the listener '" + options.listener.front() + "' ";
      if (outcome.kind == ListenerOutcome::kCannotStart) {
        stop = listener + "cannot be run: " + outcome.detail;
        status = trial.number == 1 ? kNothingDone : kStopped;
      } else if (outcome.kind == ListenerOutcome::kFailed) {
        stop = listener + outcome.detail + " on trial " + number;
      } else if (outcome.kind == ListenerOutcome::kTimedOut) {
        std::string limit = Db(options.timeLimitSeconds);
        if (limit.ends_with(".0")) limit.resize(limit.size() - 2);
        stop = listener + "gave no copy of trial " + number + " within " + limit + " s and was stopped";
      } else if (outcome.kind == ListenerOutcome::kInterrupted) {
        stop = SignalReason();
      }
      if (!stop.empty()) break;
      copy = CopyFromOutput(outcome, trial.number);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const TrialRecord& record = session.Answer(trial, copy, seconds);
    if (!person) {
      char line[160];
      std::snprintf(line, sizeof line, "trial %d (%s): sent %s, copied '%s', SNR %.1f dB, score %.2f\n", record.number,
                    record.setup == Setup::kA ? "A" : "B", record.sent.c_str(), record.copy.substr(0, 40).c_str(),
                    record.snr_db, record.score);
      std::cout << line << std::flush;
    }
    results.Write(session);
  }
  g_trialsOver = true;
  if (played) {
    try {
      CloseSoundOutput();
    } catch (const OutputError&) {  // the output was loaded when it was used
    }
  }
  if (!stop.empty()) session.Stop(stop);
  results.Write(session);
  if (person) std::cout << "\n";
  const std::string names = results.TrialsFile() + " and " + results.SummaryFile();
  if (!stop.empty()) {
    const int done = session.TrialsDone();
    std::cerr << "pelqor-copytest: " << WithFullStop(stop) << " The copy test stopped "
              << (done == 0 ? "before its first trial; nothing was written"
                            : "after " + std::to_string(done) + (done == 1 ? " trial; " : " trials; ") + names +
                                  (done == 1 ? " hold it" : " hold them"))
              << ".\n";
    if (session.TrialsDone() > 0) PrintSummary(session);
    return status;
  }
  PrintSummary(session);
  std::cout << "Results in " << names << ".\n";
  return kFinished;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader of the copy test's output that stops is a reason to stop like any other, with the
  // results written and said (the listener starts with the default again).
  signal(SIGPIPE, SIG_IGN);
  WatchSignals();
  UseUsersNumberFormat();
  try {
    const CopyTestOptions options = ParseCopyTestOptions(ProgramArguments(argc, argv));
    if (options.help) {
      std::cout << kCopyTestUsage;
      return 0;
    }
    return Run(options);
  } catch (const UsageError& e) {
    std::cerr << "pelqor-copytest: " << e.what() << "\n";
  } catch (const SetUpError& e) {
    std::cerr << "pelqor-copytest: " << e.what() << "\n";
  } catch (const TrialSetUpError& e) {
    std::cerr << "pelqor-copytest: " << WithFullStop(e.what()) << "\n";
  } catch (const OutputError& e) {
    std::cerr << "pelqor-copytest: " << WithFullStop(e.what()) << "\n";
  } catch (const PelqorError& e) {
    std::cerr << "pelqor-copytest: a set-up cannot be rendered: " << WithFullStop(e.what()) << "\n";
  } catch (const std::bad_alloc&) {
    std::cerr << "pelqor-copytest: Out of memory.\n";
  } catch (const std::exception& e) {
    std::cerr << "pelqor-copytest: " << WithFullStop(e.what()) << "\n";
  }
  return kNothingDone;
}
