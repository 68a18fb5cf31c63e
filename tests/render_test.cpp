// The renderer as a user runs it: a whole process, its file, its messages and its exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace pelqor {
namespace {

namespace fs = std::filesystem;

struct Result {
  int status;
  std::string stderrText;
};

class Renderer : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("pelqor-render-test-" + std::to_string(getpid()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }

  Result Render(const std::string& arguments) {
    const fs::path errors = dir / "stderr.txt";
    const std::string command =
        "LC_ALL=C.UTF-8 " + std::string(PELQOR_RENDER_EXE) + " " + arguments + " 2>" + errors.string();
    const int status = std::system(command.c_str());
    std::ifstream in(errors);
    return {WEXITSTATUS(status), std::string(std::istreambuf_iterator<char>(in), {})};
  }

  static std::vector<uint8_t> Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(Renderer, WritesTheDeclaredImageOfOneRunByteForByte) {
  const fs::path out = dir / "b.wav";
  ASSERT_EQ(Render("--test B --keying soft --speed 90 --text 'Åsa 73' --qrm --qrm-pitch 610 --noise 20 "
                   "--qrn 10 --bandwidth 33 --af-gain 25 --power 5 --gain=3 -o " +
                   out.string())
                .status,
            0);
  testing::StartedEngine s;
  s.values.TestButton1 = false;
  s.values.keying1 = 2;
  s.engine.keying1Change();
  s.values.CWSpeed = "90";
  s.values.Edit3 = "\xC3\x85sa 73";
  s.values.QRMbox = true;
  s.values.QRMpitch = "610";
  s.values.Noise1 = 20;
  s.values.QRN1 = 10;
  s.values.BandwidthBar = 33;
  s.values.VolymBar1 = 25;
  s.values.PWREdit1 = "5";
  s.values.Edit2 = "3";
  s.engine.RedrawFilterView();
  ASSERT_EQ(s.Run(), "");
  const auto expected = DeclaredImage(s.engine.SoundB);
  const std::vector<uint8_t> written = Read(out);
  ASSERT_EQ(written.size(), expected.size());
  EXPECT_TRUE(std::equal(written.begin(), written.end(), expected.begin()));
  EXPECT_EQ(written.size(), 44u + 2u * static_cast<uint32_t>(s.engine.WritePos));
}

TEST_F(Renderer, DefaultsAreTheStartUpPanelAndStandardOutputWorks) {
  const fs::path out = dir / "default.wav";
  ASSERT_EQ(Render("-o - >" + out.string()).status, 0);
  testing::StartedEngine s;
  ASSERT_EQ(s.Run(), "");
  const auto expected = DeclaredImage(s.engine.SoundA);
  const std::vector<uint8_t> written = Read(out);
  ASSERT_EQ(written.size(), expected.size());
  EXPECT_TRUE(std::equal(written.begin(), written.end(), expected.begin()));
}

struct FailureCase {
  const char* arguments;
  const char* message;  // the start of what standard error says
};
class RendererFailure : public Renderer, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RendererFailure, ExitsWithStatusOneAndLeavesNoFile) {
  const fs::path out = dir / "never.wav";
  const Result result = Render(std::string(GetParam().arguments) + " -o " + out.string());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.stderrText.rfind(GetParam().message, 0), 0u) << result.stderrText;
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename(), "stderr.txt") << "left behind: " << entry.path();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RendererFailure,
    ::testing::Values(FailureCase{"--power 1,5", "'1,5' is not a valid floating point value.\n"},
                      FailureCase{"--gain 1e39", "Floating point overflow.\n"},
                      FailureCase{"--speed 0", "Floating point division by zero.\n"},
                      FailureCase{"--speed 10", "CW speed 10 is out of range: use 11 letters per minute or more.\n"},
                      FailureCase{"--pitch x", "'x' is not a valid integer value.\n"},
                      FailureCase{"--qrm --qrm-pitch ''", "'' is not a valid integer value.\n"},
                      FailureCase{"--noise 101", "pelqor-render: --noise takes a whole number from 0 to 100"},
                      FailureCase{"--bandwidth 4", "pelqor-render: --bandwidth takes a whole number from 5 to 120"},
                      FailureCase{"--af-gain x", "pelqor-render: --af-gain takes a whole number from 0 to 40"},
                      FailureCase{"--keying fast", "pelqor-render: --keying takes hard"},
                      FailureCase{"--test C", "pelqor-render: --test takes A or B"},
                      FailureCase{"--frobnicate", "pelqor-render: unknown option"}));

TEST_F(Renderer, AnUnwritablePathIsReportedAndNothingIsLeft) {
  const Result result = Render("-o " + (dir / "missing" / "x.wav").string());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.stderrText.find("cannot write"), std::string::npos);
}

TEST_F(Renderer, RequiresAnOutput) {
  EXPECT_EQ(Render("--text E").status, 1);
  EXPECT_EQ(Render("--help >/dev/null").status, 0);
}

}  // namespace
}  // namespace pelqor
