// pelqor-dataset: a labelled data set of CW clips from a description, every clip from the seed and
// its index alone, spread over the cores this process may use and, with --shard, over any number
// of processes whose parts together are the same files as one run's.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "cli/arguments.h"
#include "cli/dataset_clip.h"
#include "cli/dataset_description.h"
#include "cli/option_table.h"
#include "core/input_file.h"
#include "core/output_file.h"
#include "core/spare_cores.h"
#include "core/stop_signals.h"

namespace {

using namespace pelqor;
using json = nlohmann::json;
namespace fs = std::filesystem;

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct DatasetFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

const std::vector<OptionText>& Options() {
  static const std::vector<OptionText> options = {
      {.longName = "--out", .argument = "DIR", .text = "the folder the clips, labels and summary go to (required)"},
      {.longName = "--shard",
       .argument = "K/N",
       .range = "N from 1 to 4294967295, K from 0 to N - 1",
       .defaultValue = "0/1",
       .text = "make only the K-th of N equal parts of the clips"},
      {.longName = "--jobs",
       .argument = "N",
       .range = "1 to 1024",
       .text = "clips made at once",
       .note = "default: the cores this process may use"},
      {.longName = "--quiet", .text = "say nothing but errors"},
      {.shortName = "-h", .longName = "--help", .text = "this list of options"},
  };
  return options;
}

std::string Usage() {
  return FormatHelp(
      "Usage: pelqor-dataset DESCRIPTION --out DIR [--shard K/N] [--jobs N]\n"
      "Makes a labelled data set of CW clips from a JSON description (see the README).\n\n",
      Options(), "");
}

struct Arguments {
  std::string description, out;
  uint64_t shard = 0, shards = 1;
  int jobs = 0;
  bool quiet = false, help = false;
};

uint64_t WholeNumber(const std::string& text, const std::string& option) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    throw UsageError(option + ": '" + text + "' is not a whole number from 0 to 18446744073709551615");
  return value;
}

Arguments Parse(const std::vector<std::string>& args) {
  Arguments a;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](const std::string& name) -> std::string {
      const std::string prefix = name + "=";
      if (arg.rfind(prefix, 0) == 0) return arg.substr(prefix.size());
      if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
      return args[++i];
    };
    auto is = [&](const std::string& name) { return arg == name || arg.rfind(name + "=", 0) == 0; };
    if (arg == "-h" || arg == "--help") {
      a.help = true;
    } else if (arg == "--quiet") {
      a.quiet = true;
    } else if (is("--out")) {
      a.out = value("--out");
      if (a.out.empty()) throw UsageError("--out: give a folder");
    } else if (is("--shard")) {
      const std::string v = value("--shard");
      const size_t slash = v.find('/');
      if (slash == std::string::npos) throw UsageError("--shard: '" + v + "' is not K/N");
      a.shard = WholeNumber(v.substr(0, slash), "--shard");
      a.shards = WholeNumber(v.substr(slash + 1), "--shard");
      if (a.shards == 0 || a.shards > UINT32_MAX || a.shard >= a.shards)
        throw UsageError("--shard: N goes from 1 to 4294967295 and K from 0 to N - 1, got " + v);
    } else if (is("--jobs")) {
      const uint64_t jobs = WholeNumber(value("--jobs"), "--jobs");
      if (jobs < 1 || jobs > 1024) throw UsageError("--jobs: 1 to 1024");
      a.jobs = static_cast<int>(jobs);
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      throw UsageError("unknown option '" + arg + "'");
    } else if (a.description.empty()) {
      a.description = arg;
    } else {
      throw UsageError("one description only ('" + arg + "' is a second)");
    }
  }
  if (!a.help && a.description.empty()) throw UsageError("give a description file");
  if (!a.help && a.out.empty()) throw UsageError("give --out DIR");
  return a;
}

std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A clip is there when its label file is and its WAV file has the clip's length. The files are
// renamed into place only once complete, so a label file that is there is whole; the length
// catches a file that the system lost to a crash after the rename, before it reached the disk
// (each file is not synced on its own: the file system is, once, when the run ends).
bool Present(const fs::path& out, const ClipMaker& maker, uint64_t index) {
  std::error_code error;
  const uintmax_t label = fs::file_size(out / maker.LabelName(index), error);
  if (error || label == 0) return false;
  const uintmax_t wav = fs::file_size(out / maker.ClipName(index), error);
  return !error && wav == 44 + 2 * static_cast<uintmax_t>(maker.ClipSamples());
}

// One clip's values for the summary: every drawn setting and what was made, by column.
using SummaryValue = std::variant<double, std::string>;
using SummaryRow = std::vector<std::pair<std::string, SummaryValue>>;

SummaryRow RowOf(const json& label) {
  SummaryRow row;
  auto add = [&](const std::string& key, const json& value) {
    if (value.is_number())
      row.emplace_back(key, value.get<double>());
    else
      row.emplace_back(key, value.is_string() ? value.get<std::string>() : value.dump());
  };
  for (const auto& [key, value] : label["drawn"].items()) add("drawn." + key, value);
  for (const char* key : {"snr_500hz_db", "wpm", "pitch_hz", "limited_samples"})
    add(std::string("made.") + key, label[key]);
  add("made.characters", label["text"].get<std::string>().size());
  // An engine run's report counts the samples its noise wrapped; a scene's (a clip with a fist or
  // a band), those of its mix held at full scale.
  const json& figures = label["report"]["figures"];
  if (figures.contains("wrapped_samples")) add("made.wrapped_samples", figures["wrapped_samples"]);
  if (figures.contains("clipped_samples")) add("made.clipped_samples", figures["clipped_samples"]);
  return row;
}

// The distribution of what was made, column by column: of the numbers, their least, greatest,
// mean, standard deviation and a histogram of ten bins; of anything else (names, null), how many
// clips had each. The sums run in index order, so that every process gives the same bytes.
struct SummaryColumn {
  std::vector<double> numbers;
  std::map<std::string, int64_t> counts;
};

json Distributions(const std::map<std::string, SummaryColumn>& columns) {
  json summary = json::object();
  for (const auto& [key, column] : columns) {
    json entry = json::object();
    if (!column.counts.empty()) entry["counts"] = column.counts;
    const std::vector<double>& values = column.numbers;
    if (!values.empty()) {
      double low = INFINITY, high = -INFINITY, sum = 0;
      for (const double x : values) {
        low = std::min(low, x);
        high = std::max(high, x);
        sum += x;
      }
      const double mean = sum / static_cast<double>(values.size());
      double squares = 0;
      for (const double x : values) squares += (x - mean) * (x - mean);
      std::vector<int64_t> bins(10, 0);
      for (const double x : values)
        ++bins[high > low ? std::min<size_t>(9, static_cast<size_t>((x - low) / (high - low) * 10)) : 0];
      json edges = json::array();
      for (int i = 0; i <= 10; ++i) edges.push_back(low + (high - low) * i / 10.0);
      entry["min"] = low;
      entry["max"] = high;
      entry["mean"] = mean;
      entry["sd"] = values.size() > 1 ? std::sqrt(squares / static_cast<double>(values.size() - 1)) : 0.0;
      entry["histogram"] = {{"edges", edges}, {"counts", bins}};
    }
    summary[key] = entry;
  }
  return summary;
}

// labels.jsonl (every clip's label line in index order) and summary.json, both made from the
// clips' label files alone, so that whichever process writes them writes the same bytes. The
// files are read and parsed on every core a batch at a time, then taken in index order: the label
// lines go straight on to labels.jsonl's temporary file, so that only a batch of them is ever held
// (a million clips' lines are gigabytes); the summary keeps each column's numbers, which its
// standard deviation and histogram read twice.
void Assemble(const fs::path& out, const Description& d, const ClipMaker& maker, int jobs) {
  constexpr uint64_t kBatch = 4096;  // clips read at once
  // Several shards may complete at once and each assemble: each writes a temporary file of its own.
  const fs::path labels = out / "labels.jsonl";
  const fs::path partial = out / ("labels.jsonl." + std::to_string(std::random_device{}()) + ".partial");
  std::FILE* file = std::fopen(partial.string().c_str(), "wb");
  if (!file) throw DatasetFailure("cannot write '" + partial.string() + "'");
  struct Closer {
    std::FILE*& file;
    const fs::path& path;
    ~Closer() {
      if (file) {
        std::fclose(file);
        std::error_code ignored;
        fs::remove(path, ignored);
      }
    }
  } closer{file, partial};

  std::map<std::string, SummaryColumn> columns;
  std::vector<std::string> lines;
  std::vector<SummaryRow> rows;
  for (uint64_t from = 0; from < d.clips; from += kBatch) {
    const size_t count = static_cast<size_t>(std::min(kBatch, d.clips - from));
    lines.assign(count, {});
    rows.assign(count, {});
    std::atomic<size_t> next{0};
    std::mutex lock;
    std::string failure;
    auto read = [&] {
      try {
        for (size_t i; (i = next.fetch_add(1)) < count;) {
          const std::string name = (out / maker.LabelName(from + i)).string();
          try {
            lines[i] = ReadInputFile(name, size_t{1} << 20);
            lines[i].shrink_to_fit();  // the reader reserves its limit
            rows[i] = RowOf(json::parse(lines[i]));
          } catch (const std::exception& e) {
            throw DatasetFailure("cannot read '" + name + "': " + e.what());
          }
        }
      } catch (const std::exception& e) {
        const std::lock_guard held(lock);
        if (failure.empty()) failure = e.what();
      }
    };
    std::vector<std::thread> threads;
    for (int j = 1; j < std::min<int>(jobs, static_cast<int>(count)); ++j)
      threads.push_back(ThreadWithoutStopSignals(read));
    read();
    for (std::thread& t : threads) t.join();
    if (!failure.empty()) throw DatasetFailure(failure);
    for (size_t i = 0; i < count; ++i) {
      if (std::fwrite(lines[i].data(), 1, lines[i].size(), file) != lines[i].size())
        throw DatasetFailure("cannot write '" + partial.string() + "'");
      for (const auto& [key, value] : rows[i]) {
        SummaryColumn& column = columns[key];
        if (const double* x = std::get_if<double>(&value))
          column.numbers.push_back(*x);
        else
          ++column.counts[std::get<std::string>(value)];
      }
    }
  }
  std::vector<std::string>().swap(lines);
  std::vector<SummaryRow>().swap(rows);
  const bool closed = std::fclose(file) == 0;
  file = nullptr;
  std::error_code error;
  if (!closed) {
    fs::remove(partial, error);
    throw DatasetFailure("cannot write '" + partial.string() + "'");
  }
  json summary = {{"pelqor_dataset", kDatasetVersion},
                  {"name", d.name},
                  {"clips", d.clips},
                  {"seconds", d.seconds},
                  {"sample_rate", d.sampleRate},
                  {"seed", d.seed},
                  {"distributions", Distributions(columns)}};
  const std::string summaryText = summary.dump(2) + "\n";
  // labels.jsonl complete on the disk before it takes its name, summary.json (which says the set
  // is complete) after it.
  try {
    if (SyncEachFile()) SyncFileSystemOf(out.string());
  } catch (...) {
    fs::remove(partial, error);
    throw;
  }
  fs::rename(partial, labels, error);
  if (error) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    throw DatasetFailure("cannot write '" + labels.string() + "': " + error.message());
  }
  WriteOutputFile((out / "summary.json").string(), Bytes(summaryText));
}

int Run(const Arguments& a) {
  Description d;
  try {
    d = ReadDescription(a.description);
  } catch (const DescriptionError& e) {
    throw DatasetFailure(a.description + ": " + e.what());
  }
  const fs::path out(a.out);
  std::error_code error;
  if (fs::exists(out, error) && !fs::is_directory(out, error)) throw DatasetFailure("'" + a.out + "' is not a folder");
  const fs::path kept = out / "description.json";
  if (fs::exists(kept, error)) {
    std::string old;
    try {
      old = ReadInputFile(kept.string(), size_t{4} << 20);
    } catch (const InputError& e) {
      throw DatasetFailure("cannot read '" + kept.string() + "': " + e.what());
    }
    if (old != d.canonical)
      throw DatasetFailure("'" + a.out + "' holds a data set of another description: give another folder");
  }
  fs::create_directories(out / "clips", error);
  if (!error) fs::create_directories(out / "labels", error);
  if (error) throw DatasetFailure("cannot make the folder '" + a.out + "': " + error.message());
  if (!fs::exists(kept, error)) WriteOutputFile(kept.string(), Bytes(d.canonical));

  const ClipMaker maker(d);
  // Shard K of N: clips K * C / N up to (K + 1) * C / N; C * K < 2^27 * 2^32 fits in 64 bits.
  const auto part = [&](uint64_t k) { return d.clips * k / a.shards; };
  const uint64_t first = part(a.shard), end = part(a.shard + 1);
  std::vector<uint64_t> missing;
  for (uint64_t i = first; i < end; ++i)
    if (!Present(out, maker, i)) missing.push_back(i);

  // One engine per job; the engines' own helpers stay idle, the jobs fill the cores.
  SetSpareCoreCount(0);
  SetSyncEachFile(false);
  RefuseSecondCore(true);
  const int jobs = std::max(1, std::min<int>(a.jobs > 0 ? a.jobs : UsableCores(), static_cast<int>(missing.size())));
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex errorLock;
  std::string firstError;
  const auto started = std::chrono::steady_clock::now();
  auto work = [&] {
    try {
      for (size_t k; !failed && (k = next.fetch_add(1)) < missing.size();) {
        const uint64_t i = missing[k];
        const ClipFiles files = maker.Make(i);
        // The clip before its label: a label file says that its clip is complete.
        const OutputFile pair[] = {{(out / maker.ClipName(i)).string(), files.wav},
                                   {(out / maker.LabelName(i)).string(), Bytes(files.label)}};
        WriteOutputFiles(pair);
      }
    } catch (const std::exception& e) {
      const std::lock_guard lock(errorLock);
      if (!failed.exchange(true)) firstError = e.what();
    }
  };
  std::vector<std::thread> threads;
  for (int j = 1; j < jobs; ++j) threads.push_back(ThreadWithoutStopSignals(work));
  work();
  for (std::thread& t : threads) t.join();
  SyncFileSystemOf(out.string());
  SetSyncEachFile(true);
  if (failed) throw DatasetFailure(firstError);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  uint64_t absent = 0;
  for (uint64_t i = 0; i < d.clips && absent == 0; ++i)
    if ((i < first || i >= end) && !Present(out, maker, i)) ++absent;
  if (absent == 0) Assemble(out, d, maker, a.jobs > 0 ? a.jobs : UsableCores());
  if (!a.quiet) {
    if (end == first) {
      std::printf("pelqor-dataset: shard %llu of %llu holds no clip", static_cast<unsigned long long>(a.shard),
                  static_cast<unsigned long long>(a.shards));
    } else {
      std::printf("pelqor-dataset: made %zu clips of %llu .. %llu (%llu already there) on %d jobs in %.2f s",
                  missing.size(), static_cast<unsigned long long>(first), static_cast<unsigned long long>(end - 1),
                  static_cast<unsigned long long>(end - first - missing.size()), jobs, seconds);
    }
    if (!missing.empty() && seconds > 0) std::printf(" (%.1f clips/s)", static_cast<double>(missing.size()) / seconds);
    std::printf(absent == 0 ? "; labels.jsonl and summary.json are complete\n"
                            : "; labels.jsonl waits for the other shards' clips\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Arguments a = Parse(ProgramArguments(argc, argv));
    if (a.help) {
      std::cout << Usage();
      return 0;
    }
    return Run(a);
  } catch (const UsageError& e) {
    std::cerr << "pelqor-dataset: " << e.what() << "\nTry 'pelqor-dataset --help'.\n";
  } catch (const OutputError& e) {
    std::cerr << "pelqor-dataset: " << e.what() << ".\n";
  } catch (const std::exception& e) {
    std::cerr << "pelqor-dataset: " << e.what() << "\n";
  }
  return 1;
}
