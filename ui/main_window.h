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
#include <memory>

#include "synth/engine.h"
#include "synth/panel.h"
#include "ui/Unit2.h"
#include "ui/filter_view.h"

namespace pelqor::ui {

class TForm1 : public QMainWindow, public PanelSettings, public Indicators {
 public:
  // The window with its controls at their form values, its handlers bound and FormCreate
  // done; the about window is created after it, hidden.
  explicit TForm1(SoundOutput& sound);
  ~TForm1() override;

  // Start-up, in the order the window needs: keying "Normal", the engine's tables and
  // images, test A, the first filter view.
  void FormCreate();

  // The commands.
  void RunButton1Click();
  void TestButton1Click();
  void TestButton2Click();
  void keying1Change();
  void Button3Click();
  void Vadrdetta1Click();
  void FilterBoxClick();
  void QRMboxClick();
  void StaticText9Click();
  void AboutClick();
  void exit1Click();
  void PlayButton1Click();
  void PlayButton2Click();
  void BandwidthBarChange();
  void VolymBar1Change();

  // PanelSettings.
  std::string PWREdit1() const override;
  std::string Edit2() const override;
  int keying1() const override;
  bool ChirpBox1() const override;
  std::string CWSpeed() const override;
  std::string CWpitch() const override;
  void SetCWpitch(const std::string& text) override;
  std::string Edit3() const override;
  bool QRMbox() const override;
  std::string QRMpedit() const override;
  std::string QRMant() const override;
  std::string QRMpitch() const override;
  int Noise1() const override;
  int QRN1() const override;
  bool FilterBox() const override;
  int BandwidthBar() const override;
  int VolymBar1() const override;
  bool TestButton1() const override;

  // Indicators.
  void SetLabel(PanelLabel label, const std::string& text) override;
  void SetOverloadVisible(bool visible) override;
  void SetRunCursor(RunCursor cursor) override;

  Engine& engine() { return engine_; }
  TForm2& Form2() { return *form2_; }

  struct Controls {
    QWidget* client;
    QGroupBox *GroupBox1, *GroupBox2, *GroupBox3;
    // TX
    QLabel *StaticText1, *StaticText2, *StaticText3, *StaticText10, *StaticText4;
    QLineEdit *PWREdit1, *Edit2, *CWSpeed, *Edit3;
    QCheckBox* ChirpBox1;
    QComboBox* keying1;
    QPushButton* Button3;
    // Kanal
    QLabel *StaticText5, *StaticText6, *StaticText7, *StaticText15, *StaticText16, *StaticText17, *StaticText18;
    QSlider *Noise1, *QRN1;
    QCheckBox* QRMbox;
    QLineEdit *QRMpedit, *QRMant, *QRMpitch;
    // RX
    QFrame *Bevel1, *Bevel2;
    QCheckBox* FilterBox;
    QLabel *StaticText8, *StaticText9, *StaticText12, *StaticText14, *StaticText11, *StaticText13;
    QSlider *VolymBar1, *BandwidthBar;
    FilterViewImage* Image1;
    QPushButton *RunButton1, *PlayButton1, *PlayButton2;
    QRadioButton *TestButton1, *TestButton2;
    QLabel *Label1, *Label2, *Label3, *Label4, *Qlabel1, *Qlabel2;
    QLineEdit* CWpitch;
    // Main menu fc
    QAction *exit1, *Vadrdetta1, *About;
  };
  Controls ui{};

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateControls();
  void CreateMenu();
  void BindHandlers();
  void SetTabOrder();
  // Runs a handler; an error it raises ends it there and is shown in the error box.
  void Guarded(const std::function<void()>& handler);

  Engine engine_;
  SoundOutput& sound_;
  std::unique_ptr<TForm2> form2_;
  bool frameFitted_ = false;
};

}  // namespace pelqor::ui
