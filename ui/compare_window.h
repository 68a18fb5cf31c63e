// The companion window "Compare A and B": what each test's last run was and the figures measured
// from it, playback you can see and stop, saving each image, same noise, and the blind test.
// It works through the engine's handlers and records only; closing it changes nothing.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>

#include "present/blind_test.h"
#include "present/compare_layout.h"
#include "present/compare_session.h"
#include "present/loudness_match.h"
#include "sound/playback_rules.h"
#include "synth/engine.h"
#include "ui/cw_response_view.h"

namespace pelqor::ui {

// Writes an image's bytes (what pelqor-render writes) to path through the program's one writer
// (core/output_file.h): a file completely or not at all, a device or a named pipe written into and
// kept; returns "" or the reason it could not.
QString SaveFile(const QString& path, std::span<const uint8_t> bytes);

class CompareWindow : public QWidget, private present::CompareParts {
 public:
  // playback may be null: then nothing can be shown or stopped, and the window says so.
  CompareWindow(Engine& engine, PlaybackControl* playback, QWidget* parent = nullptr);
  ~CompareWindow() override;

  // Shows the records and figures of both tests as they are now (after every completed run).
  void Refresh();
  // The playback line: which image plays, its progress, elapsed and total time.
  void UpdatePlayback();
  // Places the window beside `owner` (shown) where the screen's work area has
  // room, else as far right as it has; its size is its full size where that fits the work area,
  // else the work area's.
  void PlaceBeside(const QWidget& owner);
  // The size at which every row of both tables shows.
  QSize FullSize() const;

  // Which file to save a test's image to ("" for none); a file dialog unless a test replaces it.
  std::function<QString(const present::FileQuestion&)> ChooseFile;
  // Which set-up file to save to or open ("" for none); a file dialog unless a test replaces it.
  std::function<QString(const present::FileQuestion&)> ChooseSetUpFile;
  // Asked before a blind test whose A and B differ in what gives the answer away; a question box
  // unless a test replaces it.
  std::function<bool(const QString& question)> Confirm;
  // Says a text on the window's status line (set by MakeCompareWindowAccessible).
  std::function<void(const QString& text)> Say = [](const QString&) {};
  // The blind test's random source is seeded from this when set (tests), else from the system.
  std::optional<uint64_t> BlindSeed;

  struct Controls {
    QTabWidget* pages;                 // Runs, Set-up, Blind test
    QTableWidget *settings, *figures;  // rows by setting or figure; columns A and B
    QLabel *playing, *time, *noSound;
    QProgressBar* progress;
    QPushButton *playA, *playB, *stop, *saveA, *saveB;
    QCheckBox* matchLoudness;  // Play A, Play B and X at one loudness (on by default)
    QLabel* saved;             // what the last save did
    QPushButton *saveSetUp, *openSetUp;
    QLabel* setUp;  // what the last save or open of a set-up did
    QCheckBox* sameNoise;
    // Propagation of each test (index 0 A, 1 B): the wanted station's and the interferer's preset,
    // and the seed both tests' fading is drawn from.
    QComboBox *fading[2], *qrmFading[2];
    QSpinBox* fadingSeed;
    // Each test's receiver (index 0 A, 1 B): the filter, the CW band-pass's centre (0: the pitch),
    // width (listed or typed), shape, the AGC, and the CW filter's picture.
    QComboBox *receiverFilter[2], *cwWidth[2], *cwShape[2], *agc[2];
    QSpinBox* cwCentre[2];
    CwResponseView* cwResponse[2];
    QSpinBox* trials;
    QPushButton *start, *playX, *xIsA, *xIsB;
    QLabel *trial, *result;
  };
  Controls ui{};

  // The control of that name in the window's arrangement (present/compare_layout.h), or null.
  QWidget* Named(std::string_view name) const;

  // Whether a settings row is marked as differing between A and B.
  bool RowDiffers(int row) const;
  // What Play A, Play B and X play with: each image's loudness and gain.
  const LoudnessMatch& Match() const { return session_.Match(); }
  const BlindTest* Test() const { return session_.Test(); }

 private:
  // Makes the boxes and controls of the arrangement and binds each control's events to its command.
  void MakeControls();
  void Bind();
  // A control's event: its command run and what it changed shown.
  void Do(const present::CompareBinding& binding, present::CompareInput input);
  // What a command shows anew (present::ShowAfter).
  void ShowRows() override;
  // The playback line, the labels that change and which controls act, as the session stands.
  void ShowState() override;
  // Propagation, seed, same noise and receivers as the engine has them (after a set-up opened).
  void ShowSetUp() override;
  // A test's receiver controls and picture as the engine's choice for it stands.
  void ShowReceiver(int test) override;
  // A test's band controls as its settings stand, without their handlers.
  void ShowBand(int test) override;
  void Focus(std::string_view control) override;

  Engine& engine_;
  PlaybackControl* playback_;
  QTimer timer_;
  // What the window does; what is said of the sounds it starts goes through Say, set once the
  // window is named.
  present::CompareSession session_{engine_, playback_,
                                   [this](const std::string& text) { Say(QString::fromStdString(text)); }};
  Signal<bool>::Connection runCompleted_;
  std::map<std::string_view, QWidget*> named_;
};

}  // namespace pelqor::ui
