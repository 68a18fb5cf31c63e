// What the engine reads from the panel and what it writes back. The window binds these to
// its widgets; the renderer and the tests use StoredPanel and a recorder.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "filter/filter_view.h"
#include "synth/extra.h"
#include "synth/played_image.h"

namespace pelqor {

// The values of the main window's controls, each under its control's name. The engine reads a
// field at the moment it needs it and converts a text every time, so a bad text is reported
// exactly where it is used. Texts are UTF-8. The setters are what the handlers assign in code:
// like such an assignment in the window, none of them raises a handler.
class PanelSettings {
 public:
  virtual ~PanelSettings() = default;
  virtual std::string PWREdit1() const = 0;  // transmitter power, W
  virtual void SetPWREdit1(const std::string& text) = 0;
  virtual std::string Edit2() const = 0;  // antenna gain, dB
  virtual void SetEdit2(const std::string& text) = 0;
  virtual int keying1() const = 0;  // keying shape index 0 .. 4
  virtual void SetKeying1(int index) = 0;
  virtual bool ChirpBox1() const = 0;
  virtual void SetChirpBox1(bool on) = 0;
  virtual std::string CWSpeed() const = 0;  // letters per minute
  virtual void SetCWSpeed(const std::string& text) = 0;
  virtual std::string CWpitch() const = 0;               // Hz
  virtual void SetCWpitch(const std::string& text) = 0;  // the interferer borrows it while keyed
  virtual std::string Edit3() const = 0;                 // the text to send
  virtual void SetEdit3(const std::string& text) = 0;
  virtual bool QRMbox() const = 0;
  virtual void SetQRMbox(bool on) = 0;
  virtual std::string QRMpedit() const = 0;  // interferer power, W
  virtual void SetQRMpedit(const std::string& text) = 0;
  virtual std::string QRMant() const = 0;  // interferer antenna gain, dB
  virtual void SetQRMant(const std::string& text) = 0;
  virtual std::string QRMpitch() const = 0;  // interferer pitch, Hz
  virtual void SetQRMpitch(const std::string& text) = 0;
  virtual int Noise1() const = 0;  // slider 0 .. 100
  virtual void SetNoise1(int position) = 0;
  virtual int QRN1() const = 0;  // slider 0 .. 100
  virtual void SetQRN1(int position) = 0;
  virtual bool FilterBox() const = 0;
  virtual void SetFilterBox(bool on) = 0;
  virtual int BandwidthBar() const = 0;  // slider 5 .. 120
  virtual void SetBandwidthBar(int position) = 0;
  virtual int VolymBar1() const = 0;  // slider 0 .. 40, 0 the loudest
  virtual void SetVolymBar1(int position) = 0;
  virtual bool TestButton1() const = 0;         // test A selected (otherwise B)
  virtual void SetTestButton1(bool testA) = 0;  // checks test A's or test B's radio button
};

// The panel's values held in plain fields, with the window's defaults after start-up (the defaults
// of the settings in settings_schema.h).
struct PanelValues {
  std::string PWREdit1 = "100";
  std::string Edit2 = "0";
  int keying1 = 1;
  bool ChirpBox1 = false;
  std::string CWSpeed = "150";
  std::string CWpitch = "700";
  std::string Edit3 = "CQ DE QX9QQQ QX9QQQ";
  bool QRMbox = false;
  std::string QRMpedit = "100";
  std::string QRMant = "0";
  std::string QRMpitch = "700";
  int Noise1 = 0;
  int QRN1 = 0;
  bool FilterBox = true;
  int BandwidthBar = 70;
  int VolymBar1 = 10;
  bool TestButton1 = true;
  bool operator==(const PanelValues&) const = default;
};

// Every control's value as the panel holds it now.
PanelValues ReadPanel(const PanelSettings& panel);
// Sets every control both tests share (all but the power, the gain and the selected test, which
// belong to one test), as a user could by hand.
void WriteSharedControls(PanelSettings& panel, const PanelValues& values);

class StoredPanel : public PanelSettings {
 public:
  PanelValues values;

  std::string PWREdit1() const override { return values.PWREdit1; }
  void SetPWREdit1(const std::string& text) override { values.PWREdit1 = text; }
  std::string Edit2() const override { return values.Edit2; }
  void SetEdit2(const std::string& text) override { values.Edit2 = text; }
  int keying1() const override { return values.keying1; }
  void SetKeying1(int index) override { values.keying1 = index; }
  bool ChirpBox1() const override { return values.ChirpBox1; }
  void SetChirpBox1(bool on) override { values.ChirpBox1 = on; }
  std::string CWSpeed() const override { return values.CWSpeed; }
  void SetCWSpeed(const std::string& text) override { values.CWSpeed = text; }
  std::string CWpitch() const override { return values.CWpitch; }
  void SetCWpitch(const std::string& text) override { values.CWpitch = text; }
  std::string Edit3() const override { return values.Edit3; }
  void SetEdit3(const std::string& text) override { values.Edit3 = text; }
  bool QRMbox() const override { return values.QRMbox; }
  void SetQRMbox(bool on) override { values.QRMbox = on; }
  std::string QRMpedit() const override { return values.QRMpedit; }
  void SetQRMpedit(const std::string& text) override { values.QRMpedit = text; }
  std::string QRMant() const override { return values.QRMant; }
  void SetQRMant(const std::string& text) override { values.QRMant = text; }
  std::string QRMpitch() const override { return values.QRMpitch; }
  void SetQRMpitch(const std::string& text) override { values.QRMpitch = text; }
  int Noise1() const override { return values.Noise1; }
  void SetNoise1(int position) override { values.Noise1 = position; }
  int QRN1() const override { return values.QRN1; }
  void SetQRN1(int position) override { values.QRN1 = position; }
  bool FilterBox() const override { return values.FilterBox; }
  void SetFilterBox(bool on) override { values.FilterBox = on; }
  int BandwidthBar() const override { return values.BandwidthBar; }
  void SetBandwidthBar(int position) override { values.BandwidthBar = position; }
  int VolymBar1() const override { return values.VolymBar1; }
  void SetVolymBar1(int position) override { values.VolymBar1 = position; }
  bool TestButton1() const override { return values.TestButton1; }
  void SetTestButton1(bool testA) override { values.TestButton1 = testA; }
};

enum class PanelLabel { Label1, Label2, Label3, Label4, Qlabel1, Qlabel2 };

// The RUN button's own cursor, with the values the window library gives them.
enum class RunCursor : int { crDefault = 0, crHourGlass = -11 };

// What the handlers show and what they read back of it: the labels that hold each test's
// power and gain, "Overload", the RUN button and the filter view.
class Indicators {
 public:
  virtual ~Indicators() = default;
  virtual std::string Label(PanelLabel label) const = 0;
  virtual void SetLabel(PanelLabel label, const std::string& text) = 0;
  virtual void SetOverloadVisible(bool visible) = 0;           // "Overload", StaticText12
  virtual void SetRunCursor(RunCursor cursor) = 0;             // RunButton1's cursor
  virtual void SetRunCaption(const std::string& caption) = 0;  // "RUN A" or "RUN B"
  // The filter view: cleared white before a redraw computes anything, then the curves drawn.
  virtual void ClearFilterView() = 0;
  virtual void DrawFilterView(const FilterCurves& curves) = 0;
};

// The indicators held in plain fields, starting as the window's form shows them.
class StoredIndicators : public Indicators {
 public:
  std::map<PanelLabel, std::string> labels = {
      {PanelLabel::Label1, "100 W"}, {PanelLabel::Label2, "0 dB"},           {PanelLabel::Label3, "100 W"},
      {PanelLabel::Label4, "0 dB"},  {PanelLabel::Qlabel1, "100 W,   0 dB"}, {PanelLabel::Qlabel2, "100 W,  0 dB"},
  };
  bool overloadVisible = false;
  RunCursor cursor = RunCursor::crDefault;
  std::string runCaption = "RUN";
  FilterCurves filterView{};  // the last curves drawn

  std::string Label(PanelLabel label) const override { return labels.at(label); }
  void SetLabel(PanelLabel label, const std::string& text) override { labels[label] = text; }
  void SetOverloadVisible(bool visible) override { overloadVisible = visible; }
  void SetRunCursor(RunCursor c) override { cursor = c; }
  void SetRunCaption(const std::string& caption) override { runCaption = caption; }
  void ClearFilterView() override { filterView = {}; }
  void DrawFilterView(const FilterCurves& curves) override { filterView = curves; }
};

// The system's sound output. Play returns at once; the output holds the bytes while it plays them,
// and a new sound replaces one still playing.
class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  // Plays an image's bytes (the 44-byte header and the data it declares).
  virtual void Play(ImageBytes image, ImageTag tag) = 0;
  // Plays the image's declared bytes as they stand now, from a copy: the next run may write the
  // buffer while the sound plays.
  void PlayImage(const SoundBuffer& image, ImageTag tag = ImageTag::Other) { Play(CopyDeclaredImage(image), tag); }
};

// A sound output that keeps the sounds handed to it, in order, instead of playing them.
class RecordedSound : public SoundOutput {
 public:
  struct Played {
    ImageBytes image;
    ImageTag tag;
  };
  std::vector<Played> played;
  void Play(ImageBytes image, ImageTag tag) override { played.push_back({std::move(image), tag}); }
};

}  // namespace pelqor
