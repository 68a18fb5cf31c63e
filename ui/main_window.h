// The main window TForm1: every control at its place, the main menu, the handlers of the
// window's commands and the binding of the engine to the widgets. The engine reads the panel
// through PanelSettings (each getter reads its widget at the moment of the call) and writes
// back through Indicators.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <functional>
#include <map>
#include <memory>
#include <string_view>

#include "synth/engine.h"
#include "synth/panel.h"
#include "ui/Unit2.h"
#include "ui/compare_window.h"
#include "ui/filter_view.h"

namespace pelqor::ui {

class TForm1 : public QMainWindow, public PanelSettings, public Indicators {
 public:
  // The window with its controls at their form values, its handlers bound and FormCreate
  // done; the about window is created after it, hidden. `playback` is what the compare window
  // shows and stops of the sound that plays (null: nothing can be shown).
  explicit TForm1(SoundOutput& sound, PlaybackControl* playback = nullptr);
  ~TForm1() override;

  // Start-up (the window's creation handler): the engine's StartUp, which sets the controls,
  // images and tables and draws the first filter view.
  void FormCreate();

  // The commands that work on widgets alone; every other command is the engine's handler of
  // the same name (engine.h), bound in BindHandlers.
  void FilterBoxClick();    // the bandwidth slider shown while the filter is on
  void QRMboxClick();       // the interferer's labels shown while QRM is on
  void StaticText9Click();  // "Impulsrespons" hidden for good
  void AboutClick();
  void exit1Click();
  void BandwidthBarChange();  // the filter view redraw; also when "Filter" gets the focus
  void VolymBar1Change();     // the same redraw

  // PanelSettings.
  std::string PWREdit1() const override;
  void SetPWREdit1(const std::string& text) override;
  std::string Edit2() const override;
  void SetEdit2(const std::string& text) override;
  int keying1() const override;
  void SetKeying1(int index) override;
  bool ChirpBox1() const override;
  void SetChirpBox1(bool on) override;
  std::string CWSpeed() const override;
  void SetCWSpeed(const std::string& text) override;
  std::string CWpitch() const override;
  void SetCWpitch(const std::string& text) override;
  std::string Edit3() const override;
  void SetEdit3(const std::string& text) override;
  bool QRMbox() const override;
  void SetQRMbox(bool on) override;
  std::string QRMpedit() const override;
  void SetQRMpedit(const std::string& text) override;
  std::string QRMant() const override;
  void SetQRMant(const std::string& text) override;
  std::string QRMpitch() const override;
  void SetQRMpitch(const std::string& text) override;
  int Noise1() const override;
  void SetNoise1(int position) override;
  int QRN1() const override;
  void SetQRN1(int position) override;
  bool FilterBox() const override;
  void SetFilterBox(bool on) override;
  int BandwidthBar() const override;
  void SetBandwidthBar(int position) override;
  int VolymBar1() const override;
  void SetVolymBar1(int position) override;
  bool TestButton1() const override;
  void SetTestButton1(bool testA) override;

  // Indicators.
  std::string Label(PanelLabel label) const override;
  void SetLabel(PanelLabel label, const std::string& text) override;
  void SetOverloadVisible(bool visible) override;
  void SetRunCursor(RunCursor cursor) override;
  void SetRunCaption(const std::string& caption) override;
  void ClearFilterView() override;
  void DrawFilterView(const FilterCurves& curves) override;

  Engine& engine() { return engine_; }
  TForm2& Form2() { return *form2_; }
  // Tools -> "Compare A and B...": opens the companion window beside this one (made the first
  // time); null until then.
  QAction* CompareCommand() const { return compareCommand_; }
  CompareWindow* Compare() const { return compare_.get(); }
  void ShowCompareWindow();

  struct Controls {
    QWidget* client;
    QGroupBox *GroupBox1, *GroupBox2, *GroupBox3;  // RX, Kanal, TX
    // TX, the transmitter: power and gain of the selected test, keying shape, chirp, speed and text.
    QLabel *StaticText1, *StaticText2, *StaticText3, *StaticText10, *StaticText4;  // their captions
    QLineEdit *PWREdit1, *Edit2, *CWSpeed, *Edit3;
    QCheckBox* ChirpBox1;
    QComboBox* keying1;
    QPushButton* Button3;  // "Random"
    // Kanal, the channel: noise and static sliders, the interferer with its power, gain and pitch.
    QLabel *StaticText5, *StaticText6, *StaticText7, *StaticText15, *StaticText16, *StaticText17, *StaticText18;
    QSlider *Noise1, *QRN1;
    QCheckBox* QRMbox;
    QLineEdit *QRMpedit, *QRMant, *QRMpitch;
    // RX, the receiver: the filter and its view, AF gain, RUN, the tests and their labels, the pitch.
    QFrame *Bevel1, *Bevel2;
    QCheckBox* FilterBox;
    // StaticText8 "Bandwidth", StaticText9 "Impulsrespons" (the impulse curve's legend),
    // StaticText12 "Overload", StaticText14 "AF Gain", StaticText11 and 13 "CW pitch" and "Hz".
    QLabel *StaticText8, *StaticText9, *StaticText12, *StaticText14, *StaticText11, *StaticText13;
    QSlider *VolymBar1, *BandwidthBar;  // AF gain (0 at the top, the loudest) and bandwidth
    FilterViewImage* Image1;
    QPushButton *RunButton1, *PlayButton1, *PlayButton2;
    QRadioButton *TestButton1, *TestButton2;
    // Each test's power and gain as its last run left them (Label1, 2 for A; 3, 4 for B), and
    // the interferer's settings of each test's last run (red, shown while QRM is ticked).
    QLabel *Label1, *Label2, *Label3, *Label4, *Qlabel1, *Qlabel2;
    QLineEdit* CWpitch;
    // Main menu fc: "Exit", "Help" with the demonstration "Vad är detta" (Vadrdetta1) and "About...".
    QAction *exit1, *Vadrdetta1, *About;
  };
  Controls ui{};

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateControls();
  QLabel* LabelControl(PanelLabel label) const;
  void CreateMenu();
  void BindHandlers();
  void SetTabOrder();
  // Runs a handler; an error it raises ends it there and is shown in the error box.
  void Guarded(const std::function<void()>& handler);

  Engine engine_;
  std::map<std::string_view, QWidget*> controls_;  // every control of the layout by its name
  PlaybackControl* playback_;
  std::unique_ptr<TForm2> form2_;
  QAction* compareCommand_ = nullptr;
  std::unique_ptr<CompareWindow> compare_;
  bool frameFitted_ = false;
};

}  // namespace pelqor::ui
