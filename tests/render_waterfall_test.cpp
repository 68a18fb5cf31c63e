// pelqor-render --waterfall as a user runs it: a PNG that a decoder other than ours reads (Python's
// zlib), its brightest columns at the stations' pitches, and one clear message for a path that
// cannot be used, with nothing written.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "synth/run_waterfall.h"
#include "synth/scene_run.h"
#include "synth/waterfall.h"

namespace pelqor {
namespace {

namespace fs = std::filesystem;

// Decodes a PNG of palette indices with the checks a decoder makes (signature, every chunk's CRC,
// the zlib stream), and prints its size, then each column's mean index over the spectrum's rows.
constexpr const char* kDecoder = R"(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'signature'
at, chunks = 8, {}
while at < len(data):
    n, = struct.unpack('>I', data[at:at + 4]); kind = data[at + 4:at + 8]; body = data[at + 8:at + 8 + n]
    crc, = struct.unpack('>I', data[at + 8 + n:at + 12 + n])
    assert zlib.crc32(kind + body) == crc, kind
    chunks[kind] = chunks.get(kind, b'') + body; at += 12 + n
w, h, depth, colour = struct.unpack('>IIBB', chunks[b'IHDR'][:10])
assert depth == 8 and colour == 3 and len(chunks[b'PLTE']) == 768
raw = zlib.decompress(chunks[b'IDAT'])
assert len(raw) == h * (w + 1) and all(raw[y * (w + 1)] == 0 for y in range(h))
top, bottom = int(sys.argv[2]), int(sys.argv[3])
print(w, h)
print(' '.join(str(sum(raw[y * (w + 1) + 1 + x] for y in range(top, h - bottom)) / (h - top - bottom)) for x in range(w)))
)";

// A bin's width in the renderer's picture, in columns: where in its bin a tone lies is not seen.
constexpr int kBinColumns = 5;  // 21.53 Hz at 5 Hz a column

class RenderWaterfall : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("pelqor-waterfall-test-" + std::to_string(getpid()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }

  // Exit status and standard error.
  std::pair<int, std::string> Render(const std::string& arguments) {
    const fs::path errors = dir / "stderr.txt";
    const std::string command =
        "LC_ALL=C.UTF-8 " + std::string(PELQOR_RENDER_EXE) + " " + arguments + " 2>" + errors.string();
    const int status = std::system(command.c_str());
    std::ifstream in(errors);
    return {WEXITSTATUS(status), std::string(std::istreambuf_iterator<char>(in), {})};
  }
};

TEST_F(RenderWaterfall, WritesAPngWithTheStationsBrightestAtTheirPitches) {
  const fs::path png = dir / "w.png";
  const auto [status, errors] = Render("--no-filter --qrm --qrm-pitch 1100 --text 'CQ DE QX1AB' -o " +
                                       (dir / "a.wav").string() + " --waterfall " + png.string());
  ASSERT_EQ(status, 0) << errors;
  std::ofstream(dir / "decode.py") << kDecoder;
  const std::string command = "python3 " + (dir / "decode.py").string() + " " + png.string() + " " +
                              std::to_string(kWaterfallLabelHeight) + " " + std::to_string(kWaterfallScaleHeight) +
                              " >" + (dir / "columns.txt").string();
  ASSERT_EQ(std::system(command.c_str()), 0) << "the PNG does not decode";
  std::ifstream in(dir / "columns.txt");
  int width = 0, height = 0;
  in >> width >> height;
  ASSERT_EQ(width, kWaterfallWidth);
  ASSERT_EQ(height, kWaterfallHeight);
  std::vector<double> mean(static_cast<size_t>(width));
  for (double& m : mean) in >> m;
  ASSERT_TRUE(in);
  // The two brightest columns at least 100 Hz apart: one at each station's pitch (no filter, no
  // passband drawn).
  std::vector<int> order(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) order[x] = x;
  std::sort(order.begin(), order.end(), [&](int a, int b) { return mean[a] > mean[b]; });
  const int second = *std::find_if(order.begin(), order.end(), [&](int x) { return std::abs(x - order[0]) >= 20; });
  EXPECT_LE(std::abs(std::min(order[0], second) - WaterfallColumn(700.0, 3000.0, width)), kBinColumns) << order[0];
  EXPECT_LE(std::abs(std::max(order[0], second) - WaterfallColumn(1100.0, 3000.0, width)), kBinColumns) << second;
}

// A scene's waterfall: every station of the quiet band is a line of its own, the brightest column
// within 40 Hz of its pitch as the scene is heard (offsets from the 700 Hz centre) and far above
// the empty band; the brightest column of all is one of them.
TEST_F(RenderWaterfall, AScenesStationsAreItsBrightestLines) {
  const fs::path png = dir / "s.png";
  const auto [status, errors] =
      Render("--no-filter --scene-preset quiet-band -o " + (dir / "s.wav").string() + " --waterfall " + png.string());
  ASSERT_EQ(status, 0) << errors;
  std::ofstream(dir / "decode.py") << kDecoder;
  const std::string command = "python3 " + (dir / "decode.py").string() + " " + png.string() + " " +
                              std::to_string(kWaterfallLabelHeight) + " " + std::to_string(kWaterfallScaleHeight) +
                              " >" + (dir / "columns.txt").string();
  ASSERT_EQ(std::system(command.c_str()), 0) << "the PNG does not decode";
  std::ifstream in(dir / "columns.txt");
  int width = 0, height = 0;
  in >> width >> height;
  std::vector<double> mean(static_cast<size_t>(width));
  for (double& m : mean) in >> m;
  ASSERT_TRUE(in);
  const Scene scene = ScenePreset("quiet-band");
  ASSERT_GE(scene.stations.size(), 2u);
  std::vector<int> pitches;
  for (const WaterfallStation& s : MarksOfScene(scene, 700.0, std::nullopt).stations)
    pitches.push_back(WaterfallColumn(s.pitchHz, 3000.0, width));
  const double empty = mean[static_cast<size_t>(WaterfallColumn(2500.0, 3000.0, width))];
  for (int p : pitches) {
    const auto from = mean.begin() + std::max(0, p - 8), to = mean.begin() + std::min(width, p + 9);
    const int brightest = static_cast<int>(std::max_element(from, to) - mean.begin());
    EXPECT_LE(std::abs(brightest - p), kBinColumns) << "station at column " << p << ", brightest at " << brightest;
    EXPECT_GT(mean[static_cast<size_t>(brightest)], empty + 60) << p;
  }
  const int top = static_cast<int>(std::max_element(mean.begin(), mean.end()) - mean.begin());
  EXPECT_TRUE(std::any_of(pitches.begin(), pitches.end(), [&](int p) { return std::abs(p - top) <= kBinColumns; }))
      << top;
}

struct BadPath {
  const char* arguments;  // $D is the test's folder
  const char* message;    // the start of the one line said
};
class RenderWaterfallRefused : public RenderWaterfall, public ::testing::WithParamInterface<BadPath> {};

TEST_P(RenderWaterfallRefused, SaysOneLineAndWritesNothing) {
  std::string arguments = GetParam().arguments;
  for (size_t at; (at = arguments.find("$D")) != std::string::npos;) arguments.replace(at, 2, dir.string());
  const auto [status, errors] = Render(arguments);
  EXPECT_EQ(status, 1);
  std::string message = GetParam().message;
  for (size_t at; (at = message.find("$D")) != std::string::npos;) message.replace(at, 2, dir.string());
  EXPECT_EQ(errors.rfind(message, 0), 0u) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), errors.starts_with("pelqor-render: cannot") ? 1 : 2)
      << errors;
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename(), "stderr.txt") << "left behind: " << entry.path();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderWaterfallRefused,
    ::testing::Values(
        BadPath{"-o $D/a.wav --waterfall $D/missing/w.png",
                "pelqor-render: cannot write '$D/missing/w.png': cannot create a file in '$D/missing': No such file "
                "or directory.\n"},
        BadPath{"-o $D/a.wav --waterfall $D", "pelqor-render: cannot write '$D'"},
        BadPath{"-o $D/a.wav --waterfall $D/./a.wav",
                "pelqor-render: the waterfall cannot go to '$D/./a.wav', which the image is written to"},
        BadPath{"-o $D/a.wav --report $D/r.json --waterfall $D/r.json",
                "pelqor-render: the waterfall cannot go to '$D/r.json', which the report is written to"},
        BadPath{"-o - --waterfall - >/dev/null", "pelqor-render: the waterfall cannot go to '-', which the image"},
        BadPath{"-o $D/a.wav --waterfall", "pelqor-render: --waterfall needs a value\n"}));

}  // namespace
}  // namespace pelqor
