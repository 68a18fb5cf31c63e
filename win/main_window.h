// The main window on Windows: the platform's own controls placed from the layout table
// (present/main_layout.h) and bound to the engine's handlers, as the Qt window binds its widgets.
// The engine reads the panel through PanelSettings (each getter reads its control at the moment of
// the call) and writes back through Indicators. Nothing here decides or words anything: the
// handlers and rules are the engine's, the captions, places and texts the presentation layer's.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/utf16.h"
#include "present/main_layout.h"
#include "sound/playback_rules.h"
#include "synth/engine.h"
#include "synth/panel.h"
#include "win/window_class.h"

namespace pelqor::win {

// The companion windows the main window opens (win/compare_window.h, win/copy_window.h); they
// know nothing of it.
class CompareWindow;
class CopyWindow;

class MainWindow : public PanelSettings, public Indicators {
 public:
  // Creates the window with its controls at their form values and runs the start-up; hidden
  // until Show. `errorLog`: a file to which every error box's text is appended as well.
  // `stop` stops the sound that plays (the shortcut F8); `status` says how the last sound fares.
  MainWindow(HINSTANCE instance, SoundOutput& sound, std::function<void()> stop,
             std::function<PlaybackProgress()> status, std::wstring errorLog = {});
  ~MainWindow() override;
  void Show(int command);
  HWND Handle() const { return window_; }
  // The keyboard of the main window: the tab key moves through the layout's tab order, and the
  // shortcuts of present/accessible_names.h run their commands; true when the message was taken.
  bool TranslateKeys(const MSG& message);
  // Every control's rectangle in the client area as the window has it, beside the layout's
  // scaled to the window's dpi, and what it shows: "name kind visible sizedToText left top width
  // height | left top width height ink<TAB>text" (ink: how far a static text's letters reach in
  // its font, 0 for other kinds), after a line with the window's frame, client area and font
  // height, and then the control with the focus, how the last sound fares and the menu's items.
  std::string LayoutReport() const;

  // PanelSettings.
  std::string PWREdit1() const override { return Text("PWREdit1"); }
  void SetPWREdit1(const std::string& text) override { SetText("PWREdit1", text); }
  std::string Edit2() const override { return Text("Edit2"); }
  void SetEdit2(const std::string& text) override { SetText("Edit2", text); }
  int keying1() const override;
  void SetKeying1(int index) override;
  bool ChirpBox1() const override { return Checked("ChirpBox1"); }
  void SetChirpBox1(bool on) override { SetChecked("ChirpBox1", on); }
  std::string CWSpeed() const override { return Text("CWSpeed"); }
  void SetCWSpeed(const std::string& text) override { SetText("CWSpeed", text); }
  std::string CWpitch() const override { return Text("CWpitch"); }
  void SetCWpitch(const std::string& text) override { SetText("CWpitch", text); }
  std::string Edit3() const override { return Text("Edit3"); }
  void SetEdit3(const std::string& text) override { SetText("Edit3", text); }
  bool QRMbox() const override { return Checked("QRMbox"); }
  void SetQRMbox(bool on) override;
  std::string QRMpedit() const override { return Text("QRMpedit"); }
  void SetQRMpedit(const std::string& text) override { SetText("QRMpedit", text); }
  std::string QRMant() const override { return Text("QRMant"); }
  void SetQRMant(const std::string& text) override { SetText("QRMant", text); }
  std::string QRMpitch() const override { return Text("QRMpitch"); }
  void SetQRMpitch(const std::string& text) override { SetText("QRMpitch", text); }
  int Noise1() const override { return Position("Noise1"); }
  void SetNoise1(int position) override { SetPosition("Noise1", position); }
  int QRN1() const override { return Position("QRN1"); }
  void SetQRN1(int position) override { SetPosition("QRN1", position); }
  bool FilterBox() const override { return Checked("FilterBox"); }
  void SetFilterBox(bool on) override;
  int BandwidthBar() const override { return Position("BandwidthBar"); }
  void SetBandwidthBar(int position) override { SetPosition("BandwidthBar", position); }
  int VolymBar1() const override { return Position("VolymBar1"); }
  void SetVolymBar1(int position) override { SetPosition("VolymBar1", position); }
  bool TestButton1() const override { return Checked("TestButton1"); }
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
  // What the companion window shows of the sound and stops (null: nothing).
  void SetPlayback(PlaybackControl* playback) { playback_ = playback; }
  // The companion window once it has been opened (Tools -> Compare, F9), or null.
  CompareWindow* Compare() const { return compare_.get(); }
  // The copy test window once it has been opened (Tools -> Copy test..., F11), or null.
  CopyWindow* Copy() const { return copy_.get(); }

 private:
  struct Control {
    const present::ControlLayout* layout;
    HWND handle;
  };

  template <class Window>
  friend LRESULT CALLBACK WindowProcOf(HWND window, UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK GroupProc(HWND window, UINT message, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR self);
  static LRESULT CALLBACK PictureProc(HWND window, UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK AboutProc(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT Handle(UINT message, WPARAM w, LPARAM l);

  void CreateControls();
  void CreateMenuBar();
  void CreateAboutWindow();
  void MakeFonts();
  void PlaceControls();  // every control at its place for the window's dpi
  int Scaled(int pixels) const { return MulDiv(pixels, dpi_, 96); }
  void FitToText(const Control& control);
  void PlaceLabelLines();  // a gain label pushed right by a long power text
  std::wstring MenuText(UINT id) const;
  void Command(HWND control, int code);
  void Scrolled(HWND control);
  void Guarded(void (MainWindow::*handler)());
  void Guarded(void (Engine::*handler)());
  void Guarded(const std::function<void()>& handler);
  void ShowError(const std::string& message);

  // The window's own commands; every other one is the engine's handler of the same name.
  void FilterBoxClick();
  void QRMboxClick();
  void StaticText9Click();
  void AboutClick();
  void exit1Click();
  void BandwidthBarChange();
  void TestButtonClick(bool testA);
  void ShowCompareWindow();
  void ShowCopyWindow();

  HWND Of(std::string_view name) const { return controls_.at(name).handle; }
  std::string Text(std::string_view name) const;
  void SetText(std::string_view name, const std::string& text);
  bool Checked(std::string_view name) const;
  void SetChecked(std::string_view name, bool on);
  int Position(std::string_view name) const;
  void SetPosition(std::string_view name, int position);

  bool Shortcut(std::string_view command);

  // What assistive technology is told (win/main_window_accessible.cpp): every control bound to
  // its name, role, value and description in present/accessible_names.h, and the status line
  // that announces runs, playback and the test selected. `playback` may be null (no ends told).
  static constexpr UINT_PTR kAnnouncerTimer = 0x50A1;
  struct Accessibility;
  struct AccessibilityDeleter {
    void operator()(Accessibility* accessibility) const;
  };
  void MakeAccessible(const PlaybackControl* playback);
  void AnnouncePlay(bool testA);
  void AnnounceStop();
  void AnnounceTest(bool testA);
  void AnnouncerTick();
  void TellChanged(std::string_view control, DWORD event) const;

  HINSTANCE instance_;
  std::function<void()> stop_;
  std::function<PlaybackProgress()> status_;
  std::wstring errorLog_;
  HWND window_ = nullptr;
  HWND about_ = nullptr;
  HWND toolTips_ = nullptr;
  std::map<std::string_view, Control> controls_;
  std::map<HWND, const present::ControlLayout*> byHandle_;
  std::map<UINT, std::string_view> menuCommands_;
  UINT dpi_ = 96;
  int windowFontPixels_ = 11;  // the window font's height, fitted to the fixed captions
  HFONT windowFont_ = nullptr, verdanaFont_ = nullptr, overloadFont_ = nullptr, noticeFont_ = nullptr;
  HFONT menuFont_ = nullptr;  // the system's menu font
  HBRUSH face_ = nullptr, lime_ = nullptr;
  HBITMAP picture_ = nullptr;  // the filter view at 96 dpi, drawn scaled
  uint32_t* pictureBits_ = nullptr;
  bool runWaiting_ = false;
  PlaybackControl* playback_ = nullptr;
  Engine engine_;
  std::unique_ptr<CompareWindow> compare_;  // made when first opened; gone before the engine
  std::unique_ptr<CopyWindow> copy_;        // likewise
  std::unique_ptr<Accessibility, AccessibilityDeleter> access_;
};

}  // namespace pelqor::win
