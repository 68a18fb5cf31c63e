// "Tools -> Copy test...": the copy test for a person at the window. It reads what each test of
// the main window last ran (or would run now), renders every trial in an engine of its own and
// plays it through the sound output without saying which set-up it is; the main window's state is
// never touched. The test's flow, texts and policy are present/copy_flow.h's: the window makes
// the widgets, hands it what the person does and shows what it holds.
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

#include "copytrial/session.h"
#include "present/copy_flow.h"
#include "sound/playback_rules.h"
#include "synth/engine.h"

namespace pelqor::ui {

// The plot of the fraction copied against SNR: A's trials and curve in blue, B's in red (and
// drawn as circles and squares, so that the colours are not needed).
class CopyPlotView : public QWidget {
 public:
  explicit CopyPlotView(QWidget* parent = nullptr);
  void Show(const copytest::CopySession* session, bool withCurves);
  bool Drawn() const { return session_ != nullptr; }  // anything of a test drawn
  QSize sizeHint() const override;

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
    QPushButton* browse;
    QPushButton* start;
    QLabel* trial;
    QPushButton* playAgain;
    QLineEdit* copy;
    QPushButton *submit, *stop;
    QLabel *result, *status;
    CopyPlotView* plot;
  };
  Controls ui{};

  const copytest::CopySession* Session() const { return flow_.Session(); }
  // The trial that waits for its copy, if any (tests).
  const copytest::PreparedTrial* Waiting() const { return flow_.Waiting(); }
  // The last text for assistive technology.
  QString LastAnnouncement() const { return announced_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Start();
  void Browse();
  // Shows what the flow holds after each thing the person did, and reads out what it said.
  void Refresh();
  void Say(const QString& text);

  const Engine& main_;
  present::CopyFlow flow_;
  int shownTrial_ = 0;  // the trial whose copy the edit takes, 0 for none
  QString announced_;
};

}  // namespace pelqor::ui
