// pelqor-benchmark: a CW decoder measured on a fixed, named test set over a grid of conditions
// (SNR steps, fading presets, speeds, an interferer, static crashes). The decoder is a program
// run on every clip as the copy test runs its listener; its copy is scored by characters against
// the clip's label. Each condition gets its character error rate at every SNR with a 95 %
// interval, and the SNR at which it copies 90 % of the characters; a table, a CSV and an SVG plot.
// The test set is made from its seeds, so the same decoder gives the same files.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cli/arguments.h"
#include "cli/copytest_options.h"
#include "cli/dataset_clip.h"
#include "cli/dataset_description.h"
#include "cli/listener.h"
#include "core/input_file.h"
#include "core/output_file.h"
#include "core/spare_cores.h"
#include "core/stop_signals.h"

namespace {

using namespace pelqor;
using json = nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kSetName = "pelqor-cw-1";  // the test set's name and version
constexpr int kClipsPerCell = 10;
constexpr double kSnrSteps[] = {-5, 0, 5, 10, 15, 20, 30, 40};  // dB in 500 Hz, as the labels measure it

struct Condition {
  const char* name;
  const char* settings;  // the description's keys beside the test set's common ones
};
constexpr Condition kConditions[] = {
    {"steady-25wpm", R"("wpm": 25)"},
    {"steady-15wpm", R"("wpm": 15)"},
    {"steady-40wpm", R"("wpm": 40)"},
    {"qsb-fast", R"("wpm": 25, "fading": "qsb-fast")"},
    {"ccir-moderate", R"("wpm": 25, "fading": "ccir-moderate")"},
    {"ccir-poor", R"("wpm": 25, "fading": "ccir-poor")"},
    {"flutter", R"("wpm": 25, "fading": "flutter")"},
    {"qrm-6db-150hz", R"("wpm": 25, "qrm": true, "qrm_level_db": -6, "qrm_offset_hz": 150)"},
    {"qrn-30", R"("wpm": 25, "qrn": 30)"},
};

std::string DescriptionOf(size_t condition, size_t step, int clips) {
  char text[1024];
  std::snprintf(text, sizeof text,
                R"({"pelqor_dataset": 1, "name": "%s %s %+g dB", "clips": %d, "seconds": 6, "sample_rate": 8000,
 "seed": %zu, "snr_500hz_db": %g, "noise": 20, "pitch_hz": {"uniform": [600, 800]}, "keying": "normal",
 "text": "words", "lead_seconds": {"uniform": [0.1, 0.5]}, %s})",
                kSetName, kConditions[condition].name, kSnrSteps[step], clips, 1000 + 100 * condition + step,
                kSnrSteps[step], kConditions[condition].settings);
  return text;
}

// Upper case, blanks as single spaces, none at either end.
std::string Normalised(const std::string& text) {
  std::string out;
  bool blank = false;
  for (const char raw : text) {
    const unsigned char c = static_cast<unsigned char>(raw);
    if (c <= ' ') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += static_cast<char>(std::toupper(c));
  }
  return out;
}

// Characters to insert, delete or replace to turn the copy into what was sent (Levenshtein).
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

struct Cell {
  size_t clips = 0;
  double chars = 0, errors = 0;
  std::vector<double> clipChars, clipErrors;
  double snrMeasured = 0;  // mean of the labels'
  double cer = 0, low = 0, high = 0;
};

// The CER of a cell, errors over characters, with a 95 % interval that takes each clip as a
// cluster of characters (errors come in runs: a missed word): the ratio estimator's standard error
// over the clips, limited to 0 .. 1.
void Score(Cell& c) {
  c.cer = c.chars > 0 ? c.errors / c.chars : 0;
  const double k = static_cast<double>(c.clips);
  double spread = 0;
  for (size_t i = 0; i < c.clips; ++i) spread += std::pow(c.clipErrors[i] - c.cer * c.clipChars[i], 2);
  const double meanChars = c.chars / k;
  const double se = k > 1 ? std::sqrt(spread / (k * (k - 1))) / meanChars : 0;
  c.low = std::max(0.0, c.cer - 1.96 * se);
  c.high = std::min(1.0, c.cer + 1.96 * se);
}

// The SNR from which on the decoder copies 90 % of the characters (CER at most 10 %): between the
// highest step that misses it and the next, by straight-line interpolation; none when the highest
// step misses it, the lowest step when none does.
json NinetyPercent(const std::vector<Cell>& cells) {
  const size_t n = cells.size();
  if (cells[n - 1].cer > 0.1) return nullptr;
  size_t miss = n;
  for (size_t i = 0; i < n; ++i)
    if (cells[i].cer > 0.1) miss = i;
  if (miss == n) return kSnrSteps[0];
  const double x0 = kSnrSteps[miss], x1 = kSnrSteps[miss + 1], y0 = cells[miss].cer, y1 = cells[miss + 1].cer;
  return x0 + (x1 - x0) * (y0 - 0.1) / (y0 - y1);
}

std::string Fixed(double x, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, x);
  return text;
}

// CER against SNR, one line per condition, each with its own dash pattern, a dot at each step,
// and named in the legend beside its pattern, so that no line is told by its colour alone.
std::string Plot(const std::vector<std::vector<Cell>>& grid, const std::string& decoder) {
  const double left = 70, top = 40, width = 620, height = 380;
  auto x = [&](double snr) {
    return left + (snr - kSnrSteps[0]) / (kSnrSteps[std::size(kSnrSteps) - 1] - kSnrSteps[0]) * width;
  };
  auto y = [&](double cer) { return top + (1 - cer) * height; };  // 100 % at the top
  std::string svg =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="900" height="480" font-family="DejaVu Sans, sans-serif" font-size="12">)";
  svg += "<title>Character error rate against SNR in 500 Hz, " + std::string(kSetName) + "</title>";
  svg += "<desc>Decoder: " + decoder + "</desc>";
  svg += R"(<rect width="900" height="480" fill="white"/>)";
  for (int i = 0; i <= 10; ++i) {
    const double yy = y(i / 10.0);
    svg += "<line x1=\"" + Fixed(left, 1) + "\" y1=\"" + Fixed(yy, 1) + "\" x2=\"" + Fixed(left + width, 1) +
           "\" y2=\"" + Fixed(yy, 1) + "\" stroke=\"#ddd\"/>";
    svg += "<text x=\"" + Fixed(left - 8, 1) + "\" y=\"" + Fixed(yy + 4, 1) + "\" text-anchor=\"end\">" +
           std::to_string(i * 10) + " %</text>";
  }
  for (const double snr : kSnrSteps)
    svg += "<text x=\"" + Fixed(x(snr), 1) + "\" y=\"" + Fixed(top + height + 18, 1) + "\" text-anchor=\"middle\">" +
           Fixed(snr, 0) + "</text>";
  svg += "<text x=\"" + Fixed(left + width / 2, 1) + "\" y=\"" + Fixed(top + height + 38, 1) +
         "\" text-anchor=\"middle\">SNR in 500 Hz (dB)</text>";
  svg += "<text x=\"16\" y=\"" + Fixed(top + height / 2, 1) + "\" transform=\"rotate(-90 16 " +
         Fixed(top + height / 2, 1) + ")\" text-anchor=\"middle\">character error rate</text>";
  const char* colours[] = {"#000000", "#0072b2", "#d55e00", "#009e73", "#cc79a7",
                           "#e69f00", "#56b4e9", "#f0e442", "#999999"};
  const char* dashes[] = {"", "6 3", "2 2", "8 3 2 3", "1 3", "10 4", "4 4 1 4", "12 2", "3 6"};
  for (size_t c = 0; c < grid.size(); ++c) {
    std::string points;
    for (size_t s = 0; s < grid[c].size(); ++s)
      points += Fixed(x(kSnrSteps[s]), 1) + "," + Fixed(y(grid[c][s].cer), 1) + " ";
    for (size_t s = 0; s < grid[c].size(); ++s)
      svg += "<circle cx=\"" + Fixed(x(kSnrSteps[s]), 1) + "\" cy=\"" + Fixed(y(grid[c][s].cer), 1) +
             "\" r=\"2.5\" fill=\"" + colours[c % 9] + "\"/>";
    svg += "<polyline fill=\"none\" stroke=\"" + std::string(colours[c % 9]) +
           "\" stroke-width=\"1.8\" stroke-dasharray=\"" + dashes[c % 9] + "\" points=\"" + points + "\"/>";
    const double ly = top + 12 + 18.0 * static_cast<double>(c);
    svg += "<line x1=\"710\" y1=\"" + Fixed(ly - 4, 1) + "\" x2=\"750\" y2=\"" + Fixed(ly - 4, 1) + "\" stroke=\"" +
           colours[c % 9] + "\" stroke-width=\"1.8\" stroke-dasharray=\"" + dashes[c % 9] + "\"/>";
    svg += "<text x=\"756\" y=\"" + Fixed(ly, 1) + "\">" + kConditions[c].name + "</text>";
  }
  return svg + "</svg>\n";
}

std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

volatile std::sig_atomic_t g_interrupted = 0;
extern "C" void Interrupted(int) { g_interrupted = 1; }

int Run(const std::vector<std::string>& args) {
  std::string listener, out;
  double timeLimit = 30;
  int clips = kClipsPerCell;
  int jobs = UsableCores();
  for (size_t i = 0; i < args.size(); ++i) {
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) throw std::runtime_error(args[i] + " needs a value");
      return args[++i];
    };
    if (args[i] == "--listener") {
      listener = value();
    } else if (args[i] == "--out") {
      out = value();
    } else if (args[i] == "--time-limit") {
      const std::string text = value();
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), timeLimit);
      if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(timeLimit >= 0.1) ||
          timeLimit > 3600)
        throw std::runtime_error("--time-limit takes seconds from 0.1 to 3600, not '" + text + "'");
    } else if (args[i] == "--clips") {
      const std::string text = value();
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), clips);
      if (text.empty() || error != std::errc() || end != text.data() + text.size() || clips < 2 || clips > 1000)
        throw std::runtime_error("--clips takes a whole number from 2 to 1000, not '" + text + "'");
    } else if (args[i] == "--jobs") {
      const std::string text = value();
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
      if (text.empty() || error != std::errc() || end != text.data() + text.size() || jobs < 1 || jobs > 1024)
        throw std::runtime_error("--jobs takes a whole number from 1 to 1024, not '" + text + "'");
    } else if (args[i] == "-h" || args[i] == "--help") {
      std::cout << "Usage: pelqor-benchmark --listener CMD --out DIR [--clips N] [--time-limit S] [--jobs N]\n"
                   "Measures a CW decoder (CMD, run with each clip's WAV file as its last argument; its standard\n"
                   "output is the copy) on the test set "
                << kSetName
                << ": its CER per condition and SNR, and the SNR of 90 % copy.\n"
                   "--jobs N: decoders run at once, 1 to 1024 (default: the cores this process may use).\n";
      return 0;
    } else {
      throw std::runtime_error("unknown argument '" + args[i] + "'");
    }
  }
  if (listener.empty() || out.empty()) throw std::runtime_error("give --listener CMD and --out DIR");
  const std::vector<std::string> command = SplitCommand(listener);
  if (command.empty()) throw std::runtime_error("--listener: an empty command");
  std::signal(SIGINT, Interrupted);
  std::signal(SIGTERM, Interrupted);
  SetSpareCoreCount(0);
  RefuseSecondCore(true);

  const fs::path dir(out);
  // The test set first, on every core (each clip from its cell's seed and its index alone), then
  // the decoder on each clip in turn.
  {
    std::vector<std::pair<size_t, size_t>> cells;
    for (size_t c = 0; c < std::size(kConditions); ++c)
      for (size_t s = 0; s < std::size(kSnrSteps); ++s) cells.emplace_back(c, s);
    std::atomic<size_t> next{0};
    std::mutex lock;
    std::string failure;
    auto make = [&] {
      try {
        for (size_t k; (k = next.fetch_add(1)) < cells.size();) {
          const auto [c, s] = cells[k];
          const Description d = ParseDescription(DescriptionOf(c, s, clips), "");
          const ClipMaker maker(d);
          const fs::path cell = dir / "set" / (std::string(kConditions[c].name) + "_" + Fixed(kSnrSteps[s], 0) + "dB");
          fs::create_directories(cell / "clips");
          fs::create_directories(cell / "labels");
          for (uint64_t i = 0; i < d.clips; ++i) {
            std::error_code error;
            if (fs::exists(cell / maker.LabelName(i), error) && fs::exists(cell / maker.ClipName(i), error)) continue;
            const ClipFiles files = maker.Make(i);
            const OutputFile pair[] = {{(cell / maker.ClipName(i)).string(), files.wav},
                                       {(cell / maker.LabelName(i)).string(), Bytes(files.label)}};
            WriteOutputFiles(pair);
          }
        }
      } catch (const std::exception& e) {
        const std::lock_guard held(lock);
        if (failure.empty()) failure = e.what();
      }
    };
    std::vector<std::thread> threads;
    for (int j = 1; j < UsableCores(); ++j) threads.push_back(ThreadWithoutStopSignals(make));
    make();
    for (std::thread& t : threads) t.join();
    if (!failure.empty()) throw std::runtime_error(failure);
  }
  std::vector<std::vector<Cell>> grid(std::size(kConditions), std::vector<Cell>(std::size(kSnrSteps)));
  std::string csv = "condition,snr_db,snr_measured_db,clips,characters,errors,cer,cer_low,cer_high\n";
  // Every clip of the test set in order, with its label; the listener's outcome once it ran.
  struct Trial {
    size_t condition, step;
    std::string wav;
    json label;
    ListenerOutcome outcome;
  };
  std::vector<Trial> trials;
  for (size_t c = 0; c < std::size(kConditions); ++c) {
    for (size_t s = 0; s < std::size(kSnrSteps); ++s) {
      const Description d = ParseDescription(DescriptionOf(c, s, clips), "");
      const ClipMaker maker(d);
      const fs::path cell = dir / "set" / (std::string(kConditions[c].name) + "_" + Fixed(kSnrSteps[s], 0) + "dB");
      fs::create_directories(cell / "clips");
      fs::create_directories(cell / "labels");
      for (uint64_t i = 0; i < d.clips; ++i) {
        const fs::path wav = cell / maker.ClipName(i), labelFile = cell / maker.LabelName(i);
        std::string label;
        std::error_code error;
        if (fs::exists(labelFile, error) && fs::exists(wav, error)) {
          label = ReadInputFile(labelFile.string(), size_t{16} << 20);
        } else {
          const ClipFiles files = maker.Make(i);
          const OutputFile pair[] = {{wav.string(), files.wav}, {labelFile.string(), Bytes(files.label)}};
          WriteOutputFiles(pair);
          label = files.label;
        }
        trials.push_back({c, s, wav.string(), json::parse(label), {}});
      }
    }
  }
  // The decoder on `jobs` clips at once, each run's outcome kept in the trial's place; the results
  // are then taken in the test set's order, so the table is the same whatever finished first.
  {
    std::atomic<size_t> next{0};
    std::atomic<bool> cannotStart{false};  // then no more is run; the first in order is said below
    auto listen = [&] {
      for (size_t k; !g_interrupted && !cannotStart && (k = next.fetch_add(1)) < trials.size();) {
        Trial& t = trials[k];
        t.outcome = RunListener(command, t.wav, timeLimit, &g_interrupted);
        if (t.outcome.kind == ListenerOutcome::kCannotStart) cannotStart = true;
      }
    };
    std::vector<std::thread> threads;
    for (int j = 1; j < std::min<int>(jobs, static_cast<int>(trials.size())); ++j)
      threads.push_back(ThreadWithoutStopSignals(listen));
    listen();
    for (std::thread& t : threads) t.join();
  }
  if (g_interrupted) throw std::runtime_error("interrupted");
  {
    size_t k = 0;
    for (size_t c = 0; c < std::size(kConditions); ++c) {
      for (size_t s = 0; s < std::size(kSnrSteps); ++s) {
        Cell& result = grid[c][s];
        for (; k < trials.size() && trials[k].condition == c && trials[k].step == s; ++k) {
          const ListenerOutcome& o = trials[k].outcome;
          const json& parsed = trials[k].label;
          if (o.kind == ListenerOutcome::kInterrupted) throw std::runtime_error("interrupted");
          if (o.kind == ListenerOutcome::kCannotStart)
            throw std::runtime_error("the listener '" + listener + "' cannot be run: " + o.detail);
          const std::string sent = Normalised(parsed["text"].get<std::string>());
          const std::string copy = o.kind == ListenerOutcome::kCopied ? Normalised(o.output) : "";
          const double errors = static_cast<double>(std::min(EditDistance(copy, sent), sent.size()));
          result.clipChars.push_back(static_cast<double>(sent.size()));
          result.clipErrors.push_back(errors);
          result.chars += static_cast<double>(sent.size());
          result.errors += errors;
          result.snrMeasured += parsed["snr_500hz_db"].is_number() ? parsed["snr_500hz_db"].get<double>() : NAN;
          ++result.clips;
        }
        result.snrMeasured /= static_cast<double>(result.clips);
        Score(result);
        csv += std::string(kConditions[c].name) + "," + Fixed(kSnrSteps[s], 0) + "," + Fixed(result.snrMeasured, 2) +
               "," + std::to_string(result.clips) + "," + Fixed(result.chars, 0) + "," + Fixed(result.errors, 0) + "," +
               Fixed(result.cer, 4) + "," + Fixed(result.low, 4) + "," + Fixed(result.high, 4) + "\n";
      }
    }
  }
  // The table: CER in % (95 % interval) per condition and SNR, and the SNR of 90 % copy.
  std::string table = "Test set " + std::string(kSetName) + ", " + std::to_string(clips) +
                      " clips of 6 s a cell; decoder: `" + listener + "`\n\n| condition |";
  for (const double snr : kSnrSteps) table += " " + Fixed(snr, 0) + " dB |";
  table += " 90 % copy |\n|---|";
  for (size_t s = 0; s < std::size(kSnrSteps); ++s) table += "---|";
  table += "---|\n";
  json summary = {
      {"test_set", kSetName}, {"clips_per_cell", clips}, {"decoder", listener}, {"conditions", json::array()}};
  for (size_t c = 0; c < std::size(kConditions); ++c) {
    table += std::string("| ") + kConditions[c].name + " |";
    json cells = json::array();
    for (const Cell& cell : grid[c]) {
      table +=
          " " + Fixed(100 * cell.cer, 0) + " (" + Fixed(100 * cell.low, 0) + "-" + Fixed(100 * cell.high, 0) + ") |";
      cells.push_back(
          {{"cer", cell.cer}, {"low", cell.low}, {"high", cell.high}, {"snr_measured_db", cell.snrMeasured}});
    }
    const json ninety = NinetyPercent(grid[c]);
    table += ninety.is_null()                       ? " above 40 dB |\n"
             : ninety.get<double>() <= kSnrSteps[0] ? " -5 dB or below |\n"
                                                    : " " + Fixed(ninety.get<double>(), 1) + " dB |\n";
    summary["conditions"].push_back({{"name", kConditions[c].name}, {"cells", cells}, {"snr_90_db", ninety}});
  }
  const std::string summaryText = summary.dump(2) + "\n", plot = Plot(grid, listener);
  const OutputFile files[] = {{(dir / "results.csv").string(), Bytes(csv)},
                              {(dir / "table.md").string(), Bytes(table)},
                              {(dir / "summary.json").string(), Bytes(summaryText)},
                              {(dir / "cer.svg").string(), Bytes(plot)}};
  WriteOutputFiles(files);
  std::cout << table;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(ProgramArguments(argc, argv));
  } catch (const std::exception& e) {
    std::cerr << "pelqor-benchmark: " << e.what() << "\n";
  }
  return 1;
}
