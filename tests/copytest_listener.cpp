// A listener for the copy test's own tests: a plain CW decoder that copies a trial's WAV file as
// well as its noise lets it (the tone's pitch found by a scan, its on and off times by a threshold
// halfway between the quiet and the loud blocks, the dot's length from the shortest marks), and a
// few ways for a listener to misbehave on a chosen trial (the file is named trial-N.wav), or on
// every trial: a child in a session of its own that sleeps on (a line added to CHILDREN once it
// runs), the descriptors it was given (written to FDS).
//   copytest_listener [--crash-at N | --hang-at N | --fail-at N | --slow SECONDS | --garbage | --nothing | --flood |
//                      --setsid-child CHILDREN | --list-fds FDS] FILE
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kRate = 44100;
constexpr int kBlock = 220;  // 5 ms

const std::map<std::string, char>& Codes() {
  static const std::map<std::string, char> codes = {
      {".-", 'A'},    {"-...", 'B'},  {"-.-.", 'C'},  {"-..", 'D'},   {".", 'E'},     {"..-.", 'F'},
      {"--.", 'G'},   {"....", 'H'},  {"..", 'I'},    {".---", 'J'},  {"-.-", 'K'},   {".-..", 'L'},
      {"--", 'M'},    {"-.", 'N'},    {"---", 'O'},   {".--.", 'P'},  {"--.-", 'Q'},  {".-.", 'R'},
      {"...", 'S'},   {"-", 'T'},     {"..-", 'U'},   {"...-", 'V'},  {".--", 'W'},   {"-..-", 'X'},
      {"-.--", 'Y'},  {"--..", 'Z'},  {"-----", '0'}, {".----", '1'}, {"..---", '2'}, {"...--", '3'},
      {"....-", '4'}, {".....", '5'}, {"-....", '6'}, {"--...", '7'}, {"---..", '8'}, {"----.", '9'}};
  return codes;
}

double Goertzel(const std::vector<double>& x, size_t from, size_t count, double hz) {
  const double w = 2 * M_PI * hz / kRate, c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = from; i < from + count && i < x.size(); ++i) {
    const double window = count < x.size() ? 0.5 - 0.5 * std::cos(2 * M_PI * (i - from) / count) : 1.0;
    const double s = x[i] * window + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

std::string Decode(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  std::vector<double> x;
  // The data from the second word on: the first carries the header's last word.
  for (size_t i = 46; i + 1 < bytes.size(); i += 2)
    x.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  if (x.size() < 10 * kBlock) return "";
  // The noise carries a steady offset, far louder than a faint tone's leakage would allow.
  double mean = 0;
  for (double v : x) mean += v;
  mean /= static_cast<double>(x.size());
  for (double& v : x) v -= mean;
  double pitch = 0, best = -1;
  for (double hz = 300; hz <= 1500; hz += 10) {
    const double e = Goertzel(x, 0, x.size(), hz);
    if (e > best) best = e, pitch = hz;
  }
  std::vector<double> level;
  for (size_t i = 0; i + kBlock <= x.size(); i += kBlock) level.push_back(std::sqrt(Goertzel(x, i, kBlock, pitch)));
  std::vector<double> sorted = level;
  std::sort(sorted.begin(), sorted.end());
  const double quiet = sorted[sorted.size() / 5], loud = sorted[sorted.size() * 19 / 20];
  const double threshold = (quiet + loud) / 2;
  // Runs of on and off blocks.
  std::vector<std::pair<bool, int>> runs;
  for (double l : level) {
    const bool on = l > threshold;
    if (runs.empty() || runs.back().first != on) runs.push_back({on, 0});
    ++runs.back().second;
  }
  std::vector<int> marks;
  for (auto [on, n] : runs)
    if (on && n >= 2) marks.push_back(n);
  if (marks.empty()) return "";
  const int shortest = *std::min_element(marks.begin(), marks.end());
  double sum = 0;
  int count = 0;
  for (int n : marks)
    if (n < 2 * shortest) sum += n, ++count;
  const double unit = sum / count;
  std::string text, letter;
  const auto flush = [&] {
    if (letter.empty()) return;
    const auto found = Codes().find(letter);
    text += found == Codes().end() ? '?' : found->second;
    letter.clear();
  };
  for (auto [on, n] : runs) {
    if (on) {
      if (n >= 2) letter += n < 2 * unit ? '.' : '-';
    } else if (n >= 5 * unit) {
      flush();
      if (!text.empty() && text.back() != ' ') text += ' ';
    } else if (n >= 2 * unit) {
      flush();
    }
  }
  flush();
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A child that leaves the listener's session (and so its process group) and sleeps until killed.
// The listener goes on once the child has said its pid.
void LeaveASleepingChild(const char* children) {
  int ready[2];
  if (pipe(ready) != 0) std::exit(4);
  if (fork() == 0) {
    if (setsid() < 0) _exit(4);
    // Its pid as it sees it: in a PID namespace of its own, the namespace's number.
    const std::string line = std::to_string(getpid()) + "\n";
    const int fd = open(children, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(4);
    close(fd);
    (void)!write(ready[1], "x", 1);
    for (;;) pause();
  }
  close(ready[1]);
  char byte = 0;
  if (read(ready[0], &byte, 1) != 1) std::exit(4);
  close(ready[0]);
}

// "N TARGET" for every descriptor open at the start, but the listing's own.
void ListDescriptors(const char* fds) {
  std::string listing;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) std::exit(4);
  for (const dirent* entry; (entry = readdir(dir)) != nullptr;) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || std::atoi(name.c_str()) == dirfd(dir)) continue;
    char target[4096] = {};
    (void)!readlink(("/proc/self/fd/" + name).c_str(), target, sizeof target - 1);
    listing += name + " " + target + "\n";
  }
  closedir(dir);
  std::ofstream(fds) << listing;
}

int TrialOf(const std::string& path) {
  const size_t at = path.rfind("trial-");
  return at == std::string::npos ? 0 : std::atoi(path.c_str() + at + 6);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argc > 2 ? argv[1] : "", path = argv[argc - 1];
  const int at = argc > 3 ? std::atoi(argv[2]) : 0;
  const int trial = TrialOf(path);
  if (mode == "--crash-at" && trial == at) std::abort();
  if (mode == "--fail-at" && trial == at) return 3;
  if (mode == "--hang-at" && trial == at) {
    // And a process of its own that hangs too: both must go.
    if (fork() == 0) pause();
    pause();
  }
  if (mode == "--setsid-child") LeaveASleepingChild(argv[2]);
  if (mode == "--list-fds") ListDescriptors(argv[2]);
  if (mode == "--slow") std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(argv[2])));
  if (mode == "--nothing") return 0;
  const std::string copy = Decode(path);
  if (mode == "--garbage") {
    std::fwrite("\x01\xff", 1, 2, stdout);
    std::printf("%s\x1b\n\n", copy.c_str());
  } else if (mode == "--flood") {
    for (int i = 0; i < 20000; ++i) std::fputs(copy.empty() ? "X" : copy.c_str(), stdout);
  } else {
    std::printf("%s\n", copy.c_str());
  }
  return 0;
}
