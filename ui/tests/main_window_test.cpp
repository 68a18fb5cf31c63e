// The main window driven as a user drives it: start-up, every command, the error box.
#include "ui/main_window.h"

#include <QAbstractItemView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QtTest>
#include <map>

#include "ui/error_box.h"
#include "ui/fonts.h"

using namespace pelqor;
using namespace pelqor::ui;

namespace {

// Copies what was handed to the sound output, in place of a sound device.
struct CopiedSound : SoundOutput {
  // One call of Play. The tag stands first because Play fills the struct with bare braces, which
  // go by member order; swapping the two members would break that line.
  struct Played {
    ImageTag image;              // which test's image
    std::vector<uint8_t> bytes;  // what playback reads: header and declared data
  };
  // Grows in the order of the Play calls, so the tests can check order as well as number; back()
  // is the latest play. It starts empty in each test because init makes a new CopiedSound.
  std::vector<Played> plays;
  // The bytes go into a vector of the record's own, so an earlier play can still be checked after
  // a later run has written the engine's image again.
  void Play(ImageBytes image, ImageTag tag) override { plays.push_back({tag, *image}); }
};

// What the error box handler was given: init's handler fills it with braces, caption first and
// then text.
struct ErrorBox {
  QString caption, text;
};

// The taps the engine should hold for these two settings. ComputeFilterView is called for what it
// writes into taps; the curves it returns are dropped. Tests compare the result with
// engine().FilterTaps, which tells whether the window has passed the sliders' values on: after
// start-up it equals DesignedTaps(70, 10).
FilterTapTable DesignedTaps(int bandwidth, int gain) {
  FilterTapTable taps{};
  FilterViewWork work;
  ComputeFilterView(bandwidth, gain, taps, work);
  return taps;
}

// The picture the filter view should show, painted by a separate view that is never put on the
// screen. The caller passes the font of the window's Image1, because the marks' labels are part of
// the picture and their pixels depend on the font; with another font a comparison of whole
// pictures would fail. The image returned is a value and outlives the local view.
QImage ReferencePicture(int bandwidth, int gain, QColor impulseColour, const QFont& font) {
  FilterTapTable taps{};
  FilterViewWork work;
  FilterViewImage view;
  view.setFont(font);
  view.Draw(ComputeFilterView(bandwidth, gain, taps, work), impulseColour);
  return view.Picture();
}

// Matches the whole QRgb value, alpha included, so the colour must be an opaque one as qRgb makes
// it. Near shades, such as the edge of a smoothed letter, do not count.
int CountPixels(const QImage& picture, QRgb colour) {
  int count = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) count += picture.pixel(x, y) == colour;
  return count;
}

// The rectangle of pixels that `inked` picks out of `area` of the picture; empty if none.
template <class Inked>
QRect InkBox(const QImage& picture, QRect area, Inked inked) {
  // Starts as a null rectangle, which a union ignores, so the first pixel found sets the box and
  // later ones widen it. Ink at (3, 2) and (7, 5) gives a box at (3, 2) of 5 x 4, whose right() is
  // 7: the last column with ink, not the one after it. The area must lie inside the picture.
  QRect box;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (inked(picture.pixel(x, y))) box |= QRect(x, y, 1, 1);
  return box;
}

// Where a caption draws its letters when nothing clips them: the caption, widened and heightened
// by 40 pixels with its text still set from the top-left corner, drawn on white; its letters are
// what is neither white nor its own ground.
QRect UnclippedInk(QLabel* caption) {
  // Kept so that the caption can be put back below: callers compare the ink with the caption's
  // size after this returns, and that has to be the laid-out size, not the widened one.
  const QRect geometry = caption->geometry();
  caption->resize(geometry.size() + QSize(40, 40));
  QImage picture(caption->size(), QImage::Format_RGB32);
  picture.fill(Qt::white);
  // DrawChildren without DrawWindowBackground keeps the white fill wherever the caption itself
  // paints nothing. The ink is found in the caption's own coordinates, so (0, 0) is its top-left
  // corner.
  caption->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
  caption->setGeometry(geometry);
  // A caption that paints its own ground would otherwise count as ink over its whole area.
  const QRgb ground = caption->palette().color(QPalette::Window).rgb();
  return InkBox(picture, picture.rect(),
                [ground](QRgb pixel) { return pixel != qRgb(255, 255, 255) && pixel != ground; });
}

}  // namespace

// Qt Test runs init before and cleanup after every test function and every data row, so each one
// works on a new window with new recordings and none depends on what an earlier one left. The
// tests act through mouse, keys and menu actions where the user's way matters, and set texts or
// slider values directly where it does not.
class MainWindowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<CopiedSound> sound_;
  // Built on a reference to *sound_, so it must go first. Declared after sound_, it is also
  // destroyed before it should cleanup not have run.
  std::unique_ptr<TForm1> form_;
  // Filled by the handler that init installs, in the order in which the boxes came.
  std::vector<ErrorBox> errors_;

  // Reads form_ at each call, so it is valid only between init and cleanup, not in the _data
  // functions.
  TForm1::Controls& ui() { return form_->ui; }

  // Needed by the tests that look at focus, window places or pixels on the shown window. The
  // others work on the window unshown: they ask isHidden(), which for a control inside the window
  // tells whether it was itself hidden, while isVisible() would be false for all of them until the
  // window is shown.
  void Show() {
    form_->show();
    QApplication::setActiveWindow(form_.get());
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  }

  // A short text keeps each run quick.
  void ShortText() { ui().Edit3->setText("E"); }

  // With no position given the click lands on the middle of the control. The events go straight to
  // the control, so this works on an unshown window too.
  void Click(QWidget* control) { QTest::mouseClick(control, Qt::LeftButton); }

 private slots:
  // Some tests close or hide the last window; by default Qt would then ask the application to quit
  // while other tests are still to run.
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

  // The handler goes in before the window is made, so an error raised while the window is being
  // built would be recorded too; stateAfterStartUp relies on that when it checks that there was
  // none.
  void init() {
    errors_.clear();
    SetErrorBoxHandler([this](const QString& caption, const QString& text) { errors_.push_back({caption, text}); });
    sound_ = std::make_unique<CopiedSound>();
    form_ = std::make_unique<TForm1>(*sound_);
  }

  // The window goes before the sound it refers to. The handler is taken out last, so an error box
  // raised while the window is torn down would still reach errors_ instead of opening and waiting
  // for a click.
  void cleanup() {
    form_.reset();
    sound_.reset();
    SetErrorBoxHandler({});
  }

  void stateAfterStartUp() {
    QCOMPARE(form_->windowTitle(), QString("Pelqor"));
    QCOMPARE(ui().RunButton1->text(), QString("RUN A"));
    QVERIFY(ui().TestButton1->isChecked());
    QVERIFY(!ui().TestButton2->isChecked());
    QCOMPARE(ui().keying1->currentText(), QString("Normal"));
    // The start-up ramp is not the one that choosing "Normal" sets: picking it from the list gives
    // 200, as keyingSelectionSetsTheRamp shows.
    QCOMPARE(form_->engine().RampLength, 250);
    QCOMPARE(form_->engine().WritePos, 23);
    // The filter is designed before any run, from the sliders' starting values: bandwidth 70, gain
    // 10.
    QCOMPARE(form_->engine().FilterTaps, DesignedTaps(70, 10));
    QCOMPARE(ui().PWREdit1->text(), QString("100"));
    QCOMPARE(ui().Edit2->text(), QString("0"));
    QVERIFY(ui().StaticText12->isHidden());
    QVERIFY(ui().Qlabel1->isHidden());
    QVERIFY(ui().Qlabel2->isHidden());
    QVERIFY(!ui().StaticText9->isHidden());
    QVERIFY(form_->Form2().isHidden());
    QVERIFY(errors_.empty());
    QVERIFY(sound_->plays.empty());
    // Shown only here, so that the checks above see what the constructor alone has done. The
    // frame's place and the focus below need a shown, active window.
    Show();
    QCOMPARE(form_->frameGeometry(), QRect(190, 97, 658, 296));
    QCOMPARE(QApplication::focusWidget(), ui().BandwidthBar);
  }

  void controlsAtTheirPlaces_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<bool>("sizeFixed");  // otherwise the control sizes itself to its text
    // For rows with fixed = false only the position is compared; their width and height depend on
    // the font in use, so the figures in the row are not checked.
    auto row = [](const char* name, int x, int y, int w, int h, bool fixed = true) {
      QTest::newRow(name) << QString(name) << QRect(x, y, w, h) << fixed;
    };
    // pos() counts from the corner of the control's parent, so equal rows, such as QRMpitch and
    // CWpitch at (67, 213), do not mean that two controls overlap.
    row("GroupBox3", 8, 0, 161, 241);
    row("GroupBox2", 184, 0, 185, 241);
    row("GroupBox1", 376, 0, 265, 241);
    row("StaticText1", 8, 16, 60, 17, false);
    row("PWREdit1", 8, 32, 65, 24);
    row("Edit2", 8, 80, 65, 24);
    row("StaticText3", 8, 114, 36, 13);
    row("ChirpBox1", 56, 112, 49, 17);
    row("keying1", 8, 128, 97, 22);
    row("CWSpeed", 8, 176, 57, 21);
    row("Button3", 96, 200, 57, 17);
    row("Edit3", 8, 216, 145, 21);
    row("Noise1", 16, 28, 150, 32);
    row("QRN1", 16, 77, 150, 32);
    row("StaticText7", 16, 120, 131, 17, false);
    row("QRMbox", 24, 136, 49, 17);
    row("QRMpedit", 24, 160, 65, 21);
    row("QRMant", 24, 184, 65, 21);
    row("StaticText17", 16, 216, 48, 16);
    row("QRMpitch", 67, 213, 33, 21);
    row("Bevel1", 6, 13, 251, 132);
    row("FilterBox", 8, 14, 44, 16);
    row("StaticText8", 56, 15, 54, 13);
    row("StaticText9", 120, 15, 81, 13);
    row("VolymBar1", 210, 25, 38, 104);
    row("Bevel2", 8, 32, 201, 68);
    row("Image1", 11, 34, 196, 63);
    row("StaticText12", 24, 58, 83, 22);
    row("BandwidthBar", 12, 102, 188, 34);
    row("StaticText14", 207, 121, 38, 14);
    row("RunButton1", 7, 148, 46, 53);
    row("TestButton1", 56, 158, 57, 15);
    row("TestButton2", 56, 176, 57, 15);
    row("PlayButton1", 128, 154, 46, 32);
    row("PlayButton2", 128, 203, 49, 32);
    row("Label1", 184, 154, 32, 13, false);
    row("Qlabel2", 187, 221, 63, 13, false);
    row("StaticText11", 16, 216, 48, 16);
    row("CWpitch", 67, 213, 33, 21);
  }
  void controlsAtTheirPlaces() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(bool, sizeFixed);
    // The rows carry names and not pointers because Qt Test calls the _data function once, before
    // init has made the window; the names are turned into this row's controls here. A new row
    // needs its control in this map as well.
    const std::map<QString, QWidget*> controls = {
        {"GroupBox1", ui().GroupBox1},
        {"GroupBox2", ui().GroupBox2},
        {"GroupBox3", ui().GroupBox3},
        {"StaticText1", ui().StaticText1},
        {"PWREdit1", ui().PWREdit1},
        {"Edit2", ui().Edit2},
        {"StaticText3", ui().StaticText3},
        {"ChirpBox1", ui().ChirpBox1},
        {"keying1", ui().keying1},
        {"CWSpeed", ui().CWSpeed},
        {"Button3", ui().Button3},
        {"Edit3", ui().Edit3},
        {"Noise1", ui().Noise1},
        {"QRN1", ui().QRN1},
        {"StaticText7", ui().StaticText7},
        {"QRMbox", ui().QRMbox},
        {"QRMpedit", ui().QRMpedit},
        {"QRMant", ui().QRMant},
        {"StaticText17", ui().StaticText17},
        {"QRMpitch", ui().QRMpitch},
        {"Bevel1", ui().Bevel1},
        {"FilterBox", ui().FilterBox},
        {"StaticText8", ui().StaticText8},
        {"StaticText9", ui().StaticText9},
        {"VolymBar1", ui().VolymBar1},
        {"Bevel2", ui().Bevel2},
        {"Image1", ui().Image1},
        {"StaticText12", ui().StaticText12},
        {"BandwidthBar", ui().BandwidthBar},
        {"StaticText14", ui().StaticText14},
        {"RunButton1", ui().RunButton1},
        {"TestButton1", ui().TestButton1},
        {"TestButton2", ui().TestButton2},
        {"PlayButton1", ui().PlayButton1},
        {"PlayButton2", ui().PlayButton2},
        {"Label1", ui().Label1},
        {"Qlabel2", ui().Qlabel2},
        {"StaticText11", ui().StaticText11},
        {"CWpitch", ui().CWpitch},
    };
    // at() throws for a name the map lacks, so a mistyped row fails at once instead of passing a
    // null pointer on.
    QWidget* control = controls.at(name);
    QCOMPARE(control->pos(), geometry.topLeft());
    if (sizeFixed) QCOMPARE(control->size(), geometry.size());
  }

  // What the user reads: captions, texts and tooltips, as typed in the window's tables.
  void captionsAndTooltips_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("tooltip");
    // Leaving the tooltip out is a check too: the control must then have none. The caption is
    // converted as UTF-8 and compared exactly, blanks included, as in "TX " and " Kanal ".
    auto row = [](const char* name, const char* caption, const char* tooltip = "") {
      QTest::newRow(name) << QString(name) << QString::fromUtf8(caption) << QString(tooltip);
    };
    row("GroupBox3", "TX ");
    row("GroupBox2", " Kanal ");
    row("GroupBox1", "RX");
    row("PWREdit1", "100", "TX power");
    row("StaticText3", "Keying");
    row("Button3", "Random", "Make random text");
    row("Edit3", "CQ DE QX9QQQ QX9QQQ", "Change text");
    row("StaticText7", "----------------- QRM  --------------");
    row("QRMbox", "QRM ");
    row("QRMpitch", "700", "Change pitch");
    row("VolymBar1", "", "Change Gain");
    row("Image1", "", "Filter bandwidth");
    row("StaticText12", "Overload");
    row("BandwidthBar", "", "Change bandwidth");
    row("RunButton1", "RUN A", "Make new, play sound");
    row("PlayButton1", "Play A", "Repeat sound");
    row("PlayButton2", "Play B");
    // The start-up text with three blanks. A run writes this label in another form, "100W, 0 dB",
    // so the spacing tells whether a run has set it.
    row("Qlabel1", "100 W,   0 dB");
    row("CWpitch", "700", "Change pitch");
  }
  void captionsAndTooltips() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, tooltip);
    const std::map<QString, QWidget*> controls = {
        {"GroupBox1", ui().GroupBox1},
        {"GroupBox2", ui().GroupBox2},
        {"GroupBox3", ui().GroupBox3},
        {"PWREdit1", ui().PWREdit1},
        {"StaticText3", ui().StaticText3},
        {"Button3", ui().Button3},
        {"Edit3", ui().Edit3},
        {"StaticText7", ui().StaticText7},
        {"QRMbox", ui().QRMbox},
        {"QRMpitch", ui().QRMpitch},
        {"VolymBar1", ui().VolymBar1},
        {"Image1", ui().Image1},
        {"StaticText12", ui().StaticText12},
        {"BandwidthBar", ui().BandwidthBar},
        {"RunButton1", ui().RunButton1},
        {"PlayButton1", ui().PlayButton1},
        {"PlayButton2", ui().PlayButton2},
        {"Qlabel1", ui().Qlabel1},
        {"CWpitch", ui().CWpitch},
    };
    QWidget* control = controls.at(name);
    // Stays empty for a control of none of the four kinds below, which is why the sliders' rows
    // have an empty caption. The four classes do not derive from each other, so at most one cast
    // succeeds and the order of the lines does not matter.
    QString text;
    if (auto* box = qobject_cast<QGroupBox*>(control)) text = box->title();
    if (auto* edit = qobject_cast<QLineEdit*>(control)) text = edit->text();
    if (auto* label = qobject_cast<QLabel*>(control)) text = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(control)) text = button->text();
    QCOMPARE(text, caption);
    QCOMPARE(control->toolTip(), tooltip);
  }

  void keyingListAndFonts() {
    QCOMPARE(ui().keying1->count(), 5);
    const QStringList shapes = {"Hard", "Normal", "Soft", "Ringing", "Chirp"};
    for (int i = 0; i < 5; ++i) QCOMPARE(ui().keying1->itemText(i), shapes[i]);
    // With five rows of 16 pixels the whole list needs 80, the height that
    // keyingListDropsDownBelowTheBox asks for.
    QCOMPARE(ui().keying1->view()->sizeHintForRow(0), 16);
    QCOMPARE(ui().keying1->maxVisibleItems(), 5);
    // 11 px as laid out, or a pixel less where a taller substitute must fit the fixed captions
    // (Nimbus Sans takes 10).
    QVERIFY(form_->font().pixelSize() == 11 || form_->font().pixelSize() == 10);
    // The edits and "Overload" have sizes of their own, which stay the same whether the window's
    // font was fitted at 11 or at 10 pixels.
    QCOMPARE(ui().PWREdit1->font().pixelSize(), 13);
    QCOMPARE(ui().Edit2->font().pixelSize(), 13);
    QCOMPARE(ui().StaticText12->font().pixelSize(), 16);
    QCOMPARE(ui().StaticText12->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QCOMPARE(ui().StaticText8->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  }

  // Each caption of fixed size shows all of its text: drawn without clipping, its ink stays
  // inside the caption's box.
  void fixedCaptionsShowTheirWholeText_data() {
    // These are the labels that controlsAtTheirPlaces lists with a fixed size. Those that size
    // themselves to their text, such as StaticText1, cannot cut it off and are left out.
    QTest::addColumn<QString>("name");
    for (const char* name :
         {"StaticText3", "StaticText17", "StaticText8", "StaticText9", "StaticText12", "StaticText14", "StaticText11"})
      QTest::newRow(name) << QString(name);
  }
  void fixedCaptionsShowTheirWholeText() {
    QFETCH(QString, name);
    const std::map<QString, QLabel*> captions = {
        {"StaticText3", ui().StaticText3},   {"StaticText17", ui().StaticText17}, {"StaticText8", ui().StaticText8},
        {"StaticText9", ui().StaticText9},   {"StaticText12", ui().StaticText12}, {"StaticText14", ui().StaticText14},
        {"StaticText11", ui().StaticText11},
    };
    QLabel* caption = captions.at(name);
    const QRect ink = UnclippedInk(caption);
    // Without ink there is nothing to measure: an empty caption, or letters in the colour of the
    // ground, must fail here and not be taken for text that fits.
    QVERIFY(!ink.isEmpty());
    // right() and bottom() name the last column and row with ink, so the message adds 1 to give
    // the size needed: ink up to column 35 needs a box 36 wide.
    QVERIFY2(QRect(QPoint(0, 0), caption->size()).contains(ink), qPrintable(QString("ink %1 x %2 in a box of %3 x %4")
                                                                                .arg(ink.right() + 1)
                                                                                .arg(ink.bottom() + 1)
                                                                                .arg(caption->width())
                                                                                .arg(caption->height())));
  }

  // Whatever sans the machine substitutes, the fitted font keeps each fixed caption's letters
  // inside its box; a wide one is narrowed, not only made smaller.
  void fittedFontKeepsCaptionsInsideTheirBoxes_data() {
    // Where a family is not installed, Qt draws with a substitute, so the row still runs and tests
    // the fitting with that font.
    QTest::addColumn<QString>("family");
    for (const char* family : {"Nimbus Sans", "DejaVu Sans", "Liberation Sans", "DejaVu Sans Mono"})
      QTest::newRow(family) << QString(family);
  }
  void fittedFontKeepsCaptionsInsideTheirBoxes() {
    QFETCH(QString, family);
    // The sizes repeat those in controlsAtTheirPlaces_data: 36 x 13 for "Keying" is StaticText3's
    // box there. A change of the layout has to be made in both places.
    const CaptionBox captions[] = {{"Keying", {36, 13}},
                                   {"CW pitch", {48, 16}},
                                   {"Bandwidth", {54, 13}},
                                   {"Impulsrespons", {81, 13}},
                                   {"AF Gain", {38, 14}}};
    QFont font(family);
    font.setPixelSize(11);
    // Takes all the captions at once because one font serves them all: the tightest box decides
    // the size and stretch that every label is then drawn with.
    const QFont fitted = FitToCaptions(font, captions);
    QVERIFY(fitted.pixelSize() >= 8);
    for (const CaptionBox& caption : captions) {
      QLabel label(caption.text);
      // A QLabel centres its text vertically by default. UnclippedInk makes the label 40 pixels
      // higher, which would then move the text 20 pixels down and put it outside the box; set from
      // the top-left corner it stays where it is.
      label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
      label.setFont(fitted);
      label.resize(caption.size);
      // Measured while the label has its box size; UnclippedInk widens it and puts it back.
      const QRect ink = UnclippedInk(&label);
      QVERIFY2(QRect(QPoint(0, 0), caption.size).contains(ink),
               qPrintable(QString("%1 at %2 px, stretch %3: ink %4 x %5")
                              .arg(caption.text)
                              .arg(fitted.pixelSize())
                              .arg(fitted.stretch())
                              .arg(ink.right() + 1)
                              .arg(ink.bottom() + 1)));
    }
  }

  // A group box's top frame line runs through the middle of its caption's letters (measured on
  // the shown window's pixels), and the receiver's outer bevel starts below that line.
  void groupBoxCaptionsSitOnTheFrame_data() {
    QTest::addColumn<QString>("name");
    for (const char* name : {"GroupBox3", "GroupBox2", "GroupBox1"}) QTest::newRow(name) << QString(name);
  }
  void groupBoxCaptionsSitOnTheFrame() {
    QFETCH(QString, name);
    const std::map<QString, QGroupBox*> boxes = {
        {"GroupBox1", ui().GroupBox1}, {"GroupBox2", ui().GroupBox2}, {"GroupBox3", ui().GroupBox3}};
    QGroupBox* box = boxes.at(name);
    Show();
    // The picture's (0, 0) is the group box's own corner, so rows found here can be compared with
    // the y of a control inside the box.
    const QImage picture = box->grab().toImage();
    // The caption's letters are black; no control inside the box draws above y = 13 at the left.
    const QRect letters = InkBox(picture, QRect(0, 0, 60, 13), [](QRgb pixel) { return qGray(pixel) < 80; });
    QVERIFY(!letters.isEmpty());
    // The frame line: the first row of the right-hand column (inside the box's right edge, where
    // no control stands) that is darker than the window's face.
    const QRgb face = box->palette().color(QPalette::Window).rgb();
    // Four pixels in from the width: column 261 in GroupBox1, which is 265 wide. Its Bevel1 ends
    // at column 256 (6 + 251 - 1), so the first dark pixel met from the top belongs to the frame.
    const int column = box->width() - 4;
    // -1 stands for "not found yet" and keeps the loop going; the first dark row ends it, so the
    // sides and the bottom line of the frame are not taken for the top one.
    int frameLine = -1;
    for (int y = 0; y < picture.height() && frameLine < 0; ++y)
      if (qGray(picture.pixel(column, y)) < qGray(face) - 20) frameLine = y;
    // The middle row, rounded down after the 1 is added: letters in rows 2 to 10 give 6, and so do
    // rows 2 to 9. The check allows one row either way, since letters of an even height have no
    // single middle row.
    const int middle = (letters.top() + letters.bottom() + 1) / 2;
    QVERIFY2(std::abs(frameLine - middle) <= 1,
             qPrintable(QString("frame line at y = %1, caption's letters at %2 .. %3")
                            .arg(frameLine)
                            .arg(letters.top())
                            .arg(letters.bottom())));
    // Bevel1 stands in GroupBox1, so its y can be compared with the frame line of that box alone.
    if (box == ui().GroupBox1) QVERIFY(ui().Bevel1->y() > frameLine);
  }

  // "Overload" is opaque: where it lies over the filter view, none of the view's white ground
  // and none of its blue curve shows.
  void overloadCoversTheViewUnderIt() {
    Show();
    // Both rectangles are in GroupBox1's coordinates, the same that grab(over) takes. With the
    // laid-out places, (24, 58) of 83 x 22 inside (11, 34) of 196 x 63, the overlap is the whole
    // of the label.
    const QRect over = ui().StaticText12->geometry() & ui().Image1->geometry();
    QVERIFY(!over.isEmpty());
    // Grabs anew at each call, so the same count can be taken before and after the label is shown.
    // White and pure blue are the colours of the view's ground and curve.
    auto viewPixels = [&] {
      const QImage picture = ui().GroupBox1->grab(over).toImage();
      return CountPixels(picture, qRgb(255, 255, 255)) + CountPixels(picture, qRgb(0, 0, 255));
    };
    // Shows that there is something to cover; without this the count of 0 below would also hold
    // for a view that had painted nothing.
    QVERIFY(viewPixels() > 100);  // the view as it shows while "Overload" is hidden
    form_->SetOverloadVisible(true);
    QCOMPARE(viewPixels(), 0);
    const QImage picture = ui().StaticText12->grab().toImage();
    // The label has to paint a ground of its own, in its palette's button colour, and not merely
    // hide the view.
    QVERIFY(CountPixels(picture, ui().StaticText12->palette().color(QPalette::Button).rgb()) > 100);
  }

  // Text set in code shows from its start: at start-up, after Random and after the demonstration.
  void textToTransmitShowsFromItsStart() {
    // QLineEdit's setText leaves the cursor at the end and scrolls a long text so that its end
    // shows. Position 0 therefore means that the window moved the cursor back after setting the
    // text.
    QCOMPARE(ui().Edit3->cursorPosition(), 0);
    Click(ui().Button3);
    QCOMPARE(ui().Edit3->text(), QString(" AATEG PHDIJ BKBTB GVIRH"));
    QCOMPARE(ui().Edit3->cursorPosition(), 0);
    // Puts the cursor behind the "E", so the 0 checked below must come from the demonstration and
    // is not left over from Random.
    ShortText();
    ui().Vadrdetta1->trigger();
    QCOMPARE(ui().Edit3->text(), QString("Ett effekt behovs test"));
    QCOMPARE(ui().Edit3->cursorPosition(), 0);
  }

  // The keying list drops down below the closed box, with all five rows.
  void keyingListDropsDownBelowTheBox() {
    Show();
    ui().keying1->showPopup();
    QWidget* popup = ui().keying1->view()->window();
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    // The box is 22 pixels high, so its last row is y = 21 in its own coordinates. The pop-up may
    // start on that row, covering the box's bottom edge, but no higher.
    const int boxBottom = ui().keying1->mapToGlobal(QPoint(0, ui().keying1->height() - 1)).y();  // its last row
    QVERIFY2(popup->geometry().top() >= boxBottom,
             qPrintable(QString("pop-up at y = %1, box ends at %2").arg(popup->geometry().top()).arg(boxBottom)));
    QVERIFY(ui().keying1->view()->height() >= 5 * 16);
    // Closed again so that no pop-up is still open when cleanup destroys the window.
    ui().keying1->hidePopup();
  }

  // Exit on the bar, an empty item, an empty one holding the disabled program name, Help with
  // its two commands and the shortcut list, Tools with the compare window, and the disabled web address.
  void mainMenu() {
    const QList<QAction*> bar = form_->menuBar()->actions();
    QCOMPARE(bar.size(), 6);
    QCOMPARE(bar[0], ui().exit1);
    QCOMPARE(bar[0]->text(), QString("Exit"));
    QVERIFY(!bar[0]->menu() && bar[0]->isEnabled());
    QVERIFY(bar[1]->text().isEmpty() && !bar[1]->menu());
    QVERIFY(bar[2]->text().isEmpty() && bar[2]->menu());
    QCOMPARE(bar[2]->menu()->actions().size(), 1);
    QCOMPARE(bar[2]->menu()->actions()[0]->text(), QString("Pelqor"));
    QVERIFY(!bar[2]->menu()->actions()[0]->isEnabled());
    QCOMPARE(bar[3]->text(), QString("Help"));
    // Help ends with the list of keyboard shortcuts.
    QAction* shortcuts = form_->findChild<QAction*>("Shortcuts");
    // Checked before use, because findChild gives null when no action has this object name; the
    // name must stay as it is in the window.
    QVERIFY(shortcuts);
    QCOMPARE(bar[3]->menu()->actions(), (QList<QAction*>{ui().Vadrdetta1, ui().About, shortcuts}));
    QCOMPARE(shortcuts->text(), QString("Keyboard shortcuts..."));
    QCOMPARE(ui().Vadrdetta1->text(), QString::fromUtf8("Vad är detta"));
    QCOMPARE(ui().About->text(), QString("About..."));
    QCOMPARE(bar[4]->text(), QString("Tools"));
    QAction* copyTest = form_->findChild<QAction*>("CopyTestCommand");
    QVERIFY(copyTest);
    QCOMPARE(bar[4]->menu()->actions(), (QList<QAction*>{form_->CompareCommand(), copyTest}));
    QCOMPARE(form_->CompareCommand()->text(), QString("Compare A and B..."));
    QCOMPARE(copyTest->text(), QString("Copy test..."));
    // The commands with keys show them beside their captions; the others have none.
    const std::pair<QAction*, const char*> keys[] = {{shortcuts, "F1"},     {form_->CompareCommand(), "F9"},
                                                     {copyTest, "F11"},     {ui().exit1, ""},
                                                     {ui().Vadrdetta1, ""}, {ui().About, ""}};
    // An empty string makes an empty key sequence, which equals the shortcut of an action without
    // one, so the loop also proves that the last three have none.
    for (const auto& [action, key] : keys) QCOMPARE(action->shortcut(), QKeySequence(QString(key)));
    QVERIFY(!bar[5]->menu() && !bar[5]->isEnabled());
    // The drop-downs in the window's font, as on the bar.
    Show();
    // Entries 2, 3 and 4 are the ones on the bar that have a drop-down. Each is really opened, so
    // the font compared is the one it is shown with.
    for (QMenu* menu : {bar[2]->menu(), bar[3]->menu(), bar[4]->menu()}) {
      menu->popup(form_->mapToGlobal(QPoint(0, 0)));
      QVERIFY(QTest::qWaitForWindowExposed(menu));
      QCOMPARE(menu->font(), form_->menuBar()->font());
      menu->hide();
    }
    QCOMPARE(form_->menuBar()->font(), form_->font());
  }

  // Tab runs receiver, channel, transmitter; the first stops are the bandwidth and the pitch.
  void tabOrderRunsFromRightToLeft() {
    Show();
    // One number per stop: 0 for the receiver's box, 1 for the channel's, 2 for a control in
    // neither.
    std::vector<int> groups;
    std::vector<QWidget*> stops;
    for (int i = 0; i < 22; ++i) {
      QWidget* focus = QApplication::focusWidget();
      // Recorded before Tab is sent, so stops[0] is the control that had the focus when the window
      // was shown.
      stops.push_back(focus);
      groups.push_back(ui().GroupBox1->isAncestorOf(focus) ? 0 : ui().GroupBox2->isAncestorOf(focus) ? 1 : 2);
      QTest::keyClick(focus, Qt::Key_Tab);
    }
    QCOMPARE(stops[0], ui().BandwidthBar);
    QCOMPARE(stops[1], ui().CWpitch);
    // Sorted means that Tab never goes back to an earlier group within the first 15 stops. The
    // next check adds that the last group has been reached by then, since 15 stops within one
    // group would be sorted too.
    QVERIFY(std::is_sorted(groups.begin(), groups.begin() + 15));
    QCOMPARE(groups[14], 2);
  }

  void runWritesTheSelectedTestsLabelsAndPlaysIt() {
    ShortText();
    form_->SetOverloadVisible(true);  // as an earlier run with loud noise leaves it
    QVERIFY(!ui().StaticText12->isHidden());
    Click(ui().RunButton1);
    QVERIFY(ui().StaticText12->isHidden());  // hidden at the start of every run
    QVERIFY(errors_.empty());
    QCOMPARE(ui().Label1->text(), QString("100 W"));
    QCOMPARE(ui().Label2->text(), QString("0 dB"));
    // Test A's run rewrites its own interferer label; Qlabel2 below keeps its start-up text with
    // two blanks, because test B has not run.
    QCOMPARE(ui().Qlabel1->text(), QString("100W, 0 dB"));
    QCOMPARE(ui().Qlabel2->text(), QString("100 W,  0 dB"));
    QCOMPARE(sound_->plays.size(), size_t(1));
    QCOMPARE(sound_->plays[0].image, ImageTag::A);
    // The 44 header bytes, two bytes for each position up to WritePos, and 4410 bytes more. With
    // WritePos at 1000 that would be 44 + 2000 + 4410 = 6454.
    QCOMPARE(sound_->plays[0].bytes.size(), size_t(44 + 2 * form_->engine().WritePos + 4410));
    QVERIFY(!ui().RunButton1->testAttribute(Qt::WA_SetCursor));

    // Typed while A is selected and replaced by the switch to B, so this 5 reaches no run. The
    // interferer's power on the next line is not kept for each test: the 7 survives the switch and
    // shows in Qlabel2.
    ui().PWREdit1->setText("5");
    ui().QRMpedit->setText("7");
    Click(ui().TestButton2);
    Click(ui().RunButton1);
    QCOMPARE(sound_->plays.back().image, ImageTag::B);
    QCOMPARE(ui().Label1->text(), QString("100 W"));
    QCOMPARE(ui().Label3->text(), QString("100 W"));  // selecting B brought back B's "100"
    QCOMPARE(ui().Qlabel2->text(), QString("7W, 0 dB"));
  }

  // A power text long enough to reach its gain's label pushes the gain right, 4 pixels clear;
  // the usual texts leave both labels where the layout puts them.
  void aLongPowerPushesItsGainLabelRight() {
    ShortText();
    Click(ui().RunButton1);
    QCOMPARE(ui().Label2->x(), 230);
    QCOMPARE(ui().Label4->x(), 230);
    // Must come before the power is typed: selecting B writes B's own power into the edit and
    // would replace it.
    Click(ui().TestButton2);
    ui().PWREdit1->setText("100000");
    Click(ui().RunButton1);
    QCOMPARE(ui().Label3->text(), QString("100000 W"));
    QVERIFY(ui().Label3->geometry().right() + 1 + 4 > 230);  // the text does reach the gain's place
    // right() is the label's last column, so + 1 is the first free one and + 4 the gap: a power
    // ending at column 233 puts the gain at 238. Label2 keeps its 230, because only the label of
    // the test that ran is moved.
    QCOMPARE(ui().Label4->x(), ui().Label3->geometry().right() + 1 + 4);
    QCOMPARE(ui().Label2->x(), 230);
  }

  void testSwitchBringsBackEachTestsPowerAndGain_data() {
    QTest::addColumn<QString>("power");
    QTest::addColumn<QString>("gain");
    QTest::newRow("plain") << "5"
                           << "3";
    // The blank is part of what is kept: the label must read "5  W" with two blanks, and the edit
    // must get "5 " back. The texts are stored as typed, not rebuilt from the converted numbers.
    QTest::newRow("trailing blank") << "5 "
                                    << "3";
    QTest::newRow("leading blank and decimals") << " 12.5"
                                                << "-1.5";
  }
  void testSwitchBringsBackEachTestsPowerAndGain() {
    QFETCH(QString, power);
    QFETCH(QString, gain);
    ShortText();
    ui().PWREdit1->setText(power);
    ui().Edit2->setText(gain);
    Click(ui().RunButton1);
    QCOMPARE(ui().Label1->text(), power + " W");
    // Never run, so it must be lost. What comes back to A is the text of its last run, not what
    // stood in the edit at the moment of the switch.
    ui().PWREdit1->setText("typed");
    Click(ui().TestButton2);  // B has not run: its form values
    QCOMPARE(ui().RunButton1->text(), QString("RUN B"));
    QCOMPARE(ui().PWREdit1->text(), QString("100"));
    QCOMPARE(ui().Edit2->text(), QString("0"));
    Click(ui().TestButton1);
    QCOMPARE(ui().RunButton1->text(), QString("RUN A"));
    QCOMPARE(ui().PWREdit1->text(), power);
    QCOMPARE(ui().Edit2->text(), gain);
  }

  // The power and gain are loaded when the selection changes, not at each click; otherwise a click
  // on the button already chosen would wipe out a value just typed.
  void clickOnTheSelectedTestChangesNothing() {
    ui().PWREdit1->setText("typed");
    Click(ui().TestButton1);
    QCOMPARE(ui().PWREdit1->text(), QString("typed"));
    QCOMPARE(ui().RunButton1->text(), QString("RUN A"));
  }

  // Each new window starts the sequence afresh: the first text here is the one
  // textToTransmitShowsFromItsStart gets from its own window. The second click goes on from where
  // the first stopped. A text is four groups of five letters, each after a blank, 24 characters in
  // all.
  void randomGivesTheProgramsSequence() {
    Click(ui().Button3);
    QCOMPARE(ui().Edit3->text(), QString(" AATEG PHDIJ BKBTB GVIRH"));
    Click(ui().Button3);
    QCOMPARE(ui().Edit3->text(), QString(" QTQHD HKFSG LDUGR WLUTA"));
  }

  void keyingSelectionSetsTheRamp() {
    Show();
    ui().keying1->setFocus();
    QTest::keyClick(ui().keying1, Qt::Key_Up);  // "Hard"
    QCOMPARE(form_->engine().RampLength, 25);
    QTest::keyClick(ui().keying1, Qt::Key_Down);  // "Normal" again
    // Going back to "Normal" gives 200 and not the 250 of start-up, so the expected value depends
    // on whether the user has ever used the list.
    QCOMPARE(form_->engine().RampLength, 200);
    QTest::keyClick(ui().keying1, Qt::Key_End);  // "Chirp"
    QCOMPARE(form_->engine().RampLength, 2250);
  }

  void demonstrationLoadsItsSettingAndRunsTheSelectedTest_data() {
    QTest::addColumn<bool>("testB");
    QTest::newRow("test A") << false;
    QTest::newRow("test B") << true;
  }
  void demonstrationLoadsItsSettingAndRunsTheSelectedTest() {
    QFETCH(bool, testB);
    if (testB) Click(ui().TestButton2);
    // Typed after the switch, which would have replaced it. The demonstration brings its own text,
    // bandwidth and noise but leaves the power alone, so the 9 must turn up in the label of the
    // selected test.
    ui().PWREdit1->setText("9");
    ui().Vadrdetta1->trigger();
    QVERIFY(errors_.empty());
    QCOMPARE(ui().Edit3->text(), QString("Ett effekt behovs test"));
    QCOMPARE(ui().BandwidthBar->value(), 50);
    QCOMPARE(ui().Noise1->value(), 30);
    // 50 is the demonstration's bandwidth and 10 the gain from start-up, which it does not touch.
    // Had the run used the filter as it was before the slider moved, the taps would be those for
    // 70.
    QCOMPARE(form_->engine().FilterTaps, DesignedTaps(50, 10));  // the run used what the slider shows
    QCOMPARE(sound_->plays.size(), size_t(1));
    QCOMPARE(sound_->plays[0].image, testB ? ImageTag::B : ImageTag::A);
    QCOMPARE((testB ? ui().Label3 : ui().Label1)->text(), QString("9 W"));
    QCOMPARE((testB ? ui().Label1 : ui().Label3)->text(), QString("100 W"));
  }

  void demonstrationWithABadPowerKeepsItsSettings() {
    ui().PWREdit1->setText("x");
    // The demonstration puts its settings in first and only then runs. The run stops at the power,
    // and the text and the noise level already set stay.
    ui().Vadrdetta1->trigger();
    QCOMPARE(errors_.size(), size_t(1));
    QCOMPARE(errors_[0].text, QString("'x' is not a valid floating point value."));
    QCOMPARE(ui().Edit3->text(), QString("Ett effekt behovs test"));
    QCOMPARE(ui().Noise1->value(), 30);
    QVERIFY(sound_->plays.empty());
  }

  // A click on Filter first enters it, which redraws with the sliders as they are now, then
  // toggles the bandwidth slider's visibility.
  void filterBoxEntersThenTogglesTheBandwidthSlider() {
    Show();
    // From here the slider shows 20 while the filter is still the one for 10. The click below has
    // to close that gap, which proves that entering the box reads the sliders again.
    ui().VolymBar1->setValue(20);  // an assignment: no redraw yet
    QCOMPARE(form_->engine().FilterTaps, DesignedTaps(70, 10));
    Click(ui().FilterBox);
    QCOMPARE(form_->engine().FilterTaps, DesignedTaps(70, 20));
    QVERIFY(!ui().FilterBox->isChecked());
    QVERIFY(ui().BandwidthBar->isHidden());
    // Taken with the slider hidden and compared after the second click, so bringing the slider
    // back must change neither its value nor the view.
    const QImage picture = ui().Image1->Picture();
    Click(ui().FilterBox);
    QVERIFY(!ui().BandwidthBar->isHidden());
    QCOMPARE(ui().BandwidthBar->value(), 70);
    QCOMPARE(ui().Image1->Picture(), picture);  // the view stays
  }

  void qrmBoxShowsTheInterferersLabels() {
    Click(ui().QRMbox);
    QVERIFY(!ui().Qlabel1->isHidden() && !ui().Qlabel2->isHidden());
    QCOMPARE(ui().Qlabel1->text(), QString("100 W,   0 dB"));
    Click(ui().QRMbox);
    QVERIFY(ui().Qlabel1->isHidden() && ui().Qlabel2->isHidden());
  }

  void viewShowsTheEnginesCurvesAndHidesTheImpulseAfterTheLegend() {
    const QFont font = ui().Image1->font();
    QCOMPARE(ui().Image1->Picture(), ReferencePicture(70, 10, Qt::red, font));
    // Rules out that the two pictures agree because neither has any red in it; the 0 red pixels at
    // the end mean something only against this count.
    QVERIFY(CountPixels(ui().Image1->Picture(), qRgb(255, 0, 0)) > 50);
    Show();
    Click(ui().StaticText9);
    QVERIFY(ui().StaticText9->isHidden());
    QCOMPARE(ui().Image1->Picture(), ReferencePicture(70, 10, Qt::red, font));  // not redrawn yet
    ui().BandwidthBar->setFocus();
    // A key press counts as the user moving the slider and redraws at once, one step from 70 to
    // 71. An assignment with setValue would leave the view as it was.
    QTest::keyClick(ui().BandwidthBar, Qt::Key_Right);
    QCOMPARE(ui().BandwidthBar->value(), 71);
    QCOMPARE(form_->engine().FilterTaps, DesignedTaps(71, 10));
    QCOMPARE(ui().Image1->Picture(), ReferencePicture(71, 10, Qt::white, font));
    // No red at all may be left: the marks are painted in the impulse's colour too, so with white
    // they vanish together with the curve.
    QCOMPARE(CountPixels(ui().Image1->Picture(), qRgb(255, 0, 0)), 0);
    QVERIFY(CountPixels(ui().Image1->Picture(), qRgb(0, 0, 255)) > 50);
  }

  // While the selected test has the CW filter, the view shows that filter, captioned "CW" in the
  // labels' colour and whole inside the picture; test A's low-pass comes back as it was drawn.
  void viewShowsTheSelectedTestsCwFilter() {
    const QFont font = ui().Image1->font();
    Show();
    // Set in the engine directly, past the window's controls, so nothing is redrawn yet; the click
    // on TestButton2 below makes the view follow. Index 1 is test B, and A keeps its low-pass.
    form_->engine().SetReceiver(1, ReceiverChoice{.cwFilter = true, .widthHz = 250});
    Click(ui().TestButton2);
    // Has to hold before the optional is read for the reference picture below.
    QVERIFY(form_->engine().CwFilterInView().has_value());
    FilterViewImage reference;
    reference.setFont(font);
    reference.Draw(CwFilterView(*form_->engine().CwFilterInView()), Qt::red);
    const QImage cw = ui().Image1->Picture();
    QCOMPARE(cw, reference.Picture());
    // Makes sure that the filter in the view has really changed; a reference that looked like the
    // low-pass would let the comparison above pass for nothing.
    QVERIFY(cw != ReferencePicture(70, 10, Qt::red, font));
    const QRgb text = ui().Image1->palette().color(QPalette::WindowText).rgb();
    const QRect caption = InkBox(cw, QRect(kCaptionLeft, kCaptionTop, kViewWidth - kCaptionLeft, 16),
                                 [text](QRgb pixel) { return pixel == text; });
    QVERIFY(!caption.isEmpty());
    // No ink in the picture's last column: a caption cut off at the edge would run right up to it.
    QVERIFY2(caption.right() < kViewWidth - 1, qPrintable(QString::number(caption.right())));
    QVERIFY(CountPixels(cw, qRgb(0, 0, 255)) > 50);
    Click(ui().TestButton1);
    QCOMPARE(ui().Image1->Picture(), ReferencePicture(70, 10, Qt::red, font));
  }

  void gainSliderRedrawsOnUserScrollOnly() {
    Show();
    // The slider now stands at 0 with the taps still for 10. The key press then moves it from 0,
    // and the taps must follow to wherever it lands.
    ui().VolymBar1->setValue(0);
    QCOMPARE(form_->engine().FilterTaps, DesignedTaps(70, 10));
    ui().VolymBar1->setFocus();
    QTest::keyClick(ui().VolymBar1, Qt::Key_PageDown);
    QCOMPARE(form_->engine().FilterTaps, DesignedTaps(70, ui().VolymBar1->value()));
    // Without this, a key that did nothing to the slider could pass as long as the view was
    // redrawn for 0.
    QVERIFY(ui().VolymBar1->value() != 0);
  }

  void aboutShowsTheAboutWindowOnce() {
    ui().About->trigger();
    TForm2& about = form_->Form2();
    QVERIFY(!about.isHidden());
    QCOMPARE(about.windowTitle(), QString("QX9QQQ HAM software"));
    // Asked for while already open, the window must stay open: the command shows it and does not
    // toggle it.
    ui().About->trigger();
    QVERIFY(!about.isHidden());
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QCOMPARE(about.frameGeometry(), QRect(380, 129, 237, 109));
    QCOMPARE(about.StaticText1->geometry(), about.rect());
    QCOMPARE(about.StaticText3->pos(), QPoint(64, 24));
    Click(about.StaticText4);  // a small text does nothing
    QVERIFY(!about.isHidden());
    // x = 10 is left of the small texts, which start at x = 64, so the point lies on the big label
    // alone.
    QTest::mouseClick(about.StaticText1, Qt::LeftButton, {}, QPoint(10, 70));  // the lime area
    QVERIFY(about.isHidden());
    ui().About->trigger();
    // Closing may only hide the window and not delete it: the reference taken above is used again
    // after this, and About must be able to bring the same window back.
    about.close();  // the close box hides it; the program goes on
    QVERIFY(about.isHidden());
    ui().About->trigger();
    QVERIFY(!about.isHidden());
    about.resize(400, 200);
    // The big label follows the window's size, so a click beside the texts hides the window at any
    // size; the small texts keep their places.
    QCOMPARE(about.StaticText1->size(), QSize(400, 200));
    QCOMPARE(about.StaticText4->pos(), QPoint(64, 56));
  }

  void exitClosesTheWindow() {
    Show();
    // Opened so that Exit has a second window to take away with the main one.
    ui().About->trigger();
    ui().exit1->trigger();
    QVERIFY(!form_->isVisible());
    QVERIFY(form_->Form2().isHidden());
  }

  void playBeforeAnyRunPlaysTheInitialImages() {
    // B before A, so that the order of the recorded tags proves that each button plays its own
    // image and not the selected test's.
    Click(ui().PlayButton2);
    Click(ui().PlayButton1);
    QCOMPARE(sound_->plays.size(), size_t(2));
    QCOMPARE(sound_->plays[0].image, ImageTag::B);
    QCOMPARE(sound_->plays[1].image, ImageTag::A);
    for (const auto& play : sound_->plays) {
      QCOMPARE(play.bytes.size(), size_t(44 + 65536));
      // The first sample after the 44 header bytes, low byte first: 0x30 and 0x82 make 0x8230,
      // which is 33328, or -32208 as a signed 16-bit number. From byte 46 on all is zero.
      QCOMPARE(int16_t(play.bytes[44] | play.bytes[45] << 8), int16_t(-32208));
      QVERIFY(std::all_of(play.bytes.begin() + 46, play.bytes.end(), [](uint8_t b) { return b == 0; }));
    }
  }

  // A conversion that fails before the stages leaves the cursor alone; one that fails inside
  // a stage leaves the hourglass until a run completes. Nothing is played either way.
  void failedRunShowsTheErrorBoxAndLeavesItsState_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("hourglass");
    QTest::newRow("power") << "PWREdit1"
                           << "1OO"
                           << "'1OO' is not a valid floating point value." << false;
    // The text itself is a valid number, so the message is about the arithmetic and not about the
    // conversion; the row for speed zero is of the same kind.
    QTest::newRow("negative power") << "PWREdit1"
                                    << "-1"
                                    << "Invalid floating point operation." << false;
    QTest::newRow("interferer power") << "QRMpedit"
                                      << ""
                                      << "'' is not a valid floating point value." << false;
    QTest::newRow("speed") << "CWSpeed"
                           << "fast"
                           << "'fast' is not a valid integer value." << false;
    QTest::newRow("speed zero") << "CWSpeed"
                                << "0"
                                << "Floating point division by zero." << false;
    QTest::newRow("pitch") << "CWpitch"
                           << "x"
                           << "'x' is not a valid integer value." << true;
  }
  void failedRunShowsTheErrorBoxAndLeavesItsState() {
    QFETCH(QString, control);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QFETCH(bool, hourglass);
    const std::map<QString, QLineEdit*> edits = {
        {"PWREdit1", ui().PWREdit1}, {"QRMpedit", ui().QRMpedit}, {"CWSpeed", ui().CWSpeed}, {"CWpitch", ui().CWpitch}};
    // Set first so that the second run, in the pitch row, stays short too.
    ShortText();
    edits.at(control)->setText(text);
    Click(ui().RunButton1);
    QCOMPARE(errors_.size(), size_t(1));
    QCOMPARE(errors_[0].caption, QString("Pelqor"));
    QCOMPARE(errors_[0].text, message);
    QVERIFY(sound_->plays.empty());
    QVERIFY(ui().StaticText12->isHidden());
    // The hourglass shows how far the run got: it is set between the early conversions and the
    // stages, so of these rows only the bad pitch leaves it behind.
    QCOMPARE(ui().RunButton1->testAttribute(Qt::WA_SetCursor), hourglass);
    if (hourglass) {
      QCOMPARE(ui().RunButton1->cursor().shape(), Qt::WaitCursor);
      QCOMPARE(ui().Label1->text(), QString("100 W"));  // the labels were written before the stage
      // A pitch that converts, which suits the one row that gets here. A completed run must then
      // clear the cursor, and its single play shows that the failed run played nothing.
      edits.at(control)->setText("700");
      Click(ui().RunButton1);
      QVERIFY(!ui().RunButton1->testAttribute(Qt::WA_SetCursor));
      QCOMPARE(sound_->plays.size(), size_t(1));
    }
  }

  void errorBoxTextEndsWithOneFullStop_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("without") << "Floating point overflow"
                             << "Floating point overflow.";
    QTest::newRow("with") << "Done."
                          << "Done.";
    // The full stop inside the quoted input must not count: only the last character of the message
    // decides whether one is added.
    QTest::newRow("text ending in a quote") << "'1.' is not a valid integer value"
                                            << "'1.' is not a valid integer value.";
  }
  void errorBoxTextEndsWithOneFullStop() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ErrorBoxText(message), shown);
  }

  // The box itself: error icon, OK, caption "Pelqor". What the box showed is read while it is
  // open and checked once the click has returned, so a box that never opens fails the test.
  void errorBoxIsAnErrorMessageBox() {
    // Takes out the recording handler that init installed; with none set, the program opens its
    // real message box.
    SetErrorBoxHandler({});
    struct Shown {
      bool opened = false;
      QString title, text;
      QMessageBox::Icon icon = QMessageBox::NoIcon;
      QMessageBox::StandardButtons buttons;
    } shown;
    // Queued before the click because the box is modal: Click does not return until the box is
    // closed, and the box's own event loop is what fires this timer. It reads the box first and
    // presses OK last, since that ends the loop and lets the click return.
    QTimer::singleShot(0, [&shown] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // No box is open: shown keeps opened = false, and the check after the click reports it.
      if (box == nullptr) return;
      shown = {true, box->windowTitle(), box->text(), box->icon(), box->standardButtons()};
      box->button(QMessageBox::Ok)->click();
    });
    ui().Edit2->setText("abc");
    Click(ui().RunButton1);
    QVERIFY2(shown.opened, "no error box opened");
    QCOMPARE(shown.title, QString("Pelqor"));
    QCOMPARE(shown.text, QString("'abc' is not a valid floating point value."));
    QCOMPARE(shown.icon, QMessageBox::Critical);
    QCOMPARE(shown.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  }
};

// Makes the main function, with the QApplication that the widgets need. The .moc file included
// after it holds the code generated for the Q_OBJECT class, which must be included here because
// the class is declared in a .cpp file.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
