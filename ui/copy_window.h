// "Tools -> Copy test...": the copy test for a person at the window. It reads what each test of
// the main window last ran (or would run now), renders every trial in an engine of its own and
// plays it through the sound output without saying which set-up it is; the main window's state is
// never touched. Its texts and policy come from present/copy_texts.h.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "copytest/session.h"
#include "synth/engine.h"
#include "synth/playback_rules.h"

namespace pelqor::ui {

// The plot of the fraction copied against SNR: A's trials and curve in blue, B's in red (and
// drawn as circles and squares, so that the colours are not needed).
class CopyPlotView : public QWidget {
 public:
  explicit CopyPlotView(QWidget* parent = nullptr);
  void Show(const copytest::CopySession* session, bool withCurves);
  bool Drawn() const { return session_ != nullptr; }  // anything of a test drawn

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const copytest::CopySession* session_ = nullptr;
  bool curves_ = false;
};

class CopyWindow : public QWidget {
 public:
  // `playback` is the sound output (which plays as well as answers); null: nothing can be heard.
  CopyWindow(const Engine& main, PlaybackControl* playback, QWidget* parent = nullptr);
  ~CopyWindow() override;

  struct Controls {
    QComboBox* material;
    QSpinBox* trials;
    QDoubleSpinBox *target, *stopWidth;
    QCheckBox* replays;
    QLineEdit *seed, *folder;
    QPushButton* start;
    QLabel* trial;
    QPushButton* playAgain;
    QLineEdit* copy;
    QPushButton *submit, *stop;
    QLabel *result, *status;
    CopyPlotView* plot;
  };
  Controls ui{};

  const copytest::CopySession* Session() const { return session_.get(); }
  // The trial that waits for its copy, if any (tests).
  const copytest::PreparedTrial* Waiting() const { return trial_ ? &*trial_ : nullptr; }
  // The last text for assistive technology.
  QString LastAnnouncement() const { return announced_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Start();
  void PlayTrial();
  void Submit();
  void End(const std::string& stopReason);
  void Next();
  void Save();
  void ShowPhase();
  void Say(const QString& text);

  const Engine& main_;
  PlaybackControl* playback_;
  SoundOutput* sound_;
  std::unique_ptr<copytest::CopySession> session_;
  std::optional<copytest::PreparedTrial> trial_;
  std::chrono::steady_clock::time_point began_;
  QString announced_;
};

}  // namespace pelqor::ui
