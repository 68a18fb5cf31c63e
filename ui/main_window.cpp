#include "ui/main_window.h"

#include <QApplication>
#include <QLocale>
#include <QMenuBar>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <exception>
#include <limits>
#include <new>

#include "synth/settings_schema.h"
#include "ui/accessibility.h"
#include "ui/copy_window.h"
#include "ui/error_box.h"
#include "ui/event_rules.h"
#include "ui/fonts.h"
#include "ui/window_frame.h"

namespace pelqor::ui {

namespace {

constexpr QColor kRed(255, 0, 0);
constexpr QColor kBlue(0, 0, 255);
constexpr int kOuterLeft = 190, kOuterTop = 97;  // pixels at 96 dpi
constexpr int kOuterWidth = 658, kOuterHeight = 296;
const PanelValues kDefaults;  // the sliders' start-up positions

void SetTextColour(QWidget* control, QColor colour) {
  QPalette palette = control->palette();
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::Text, colour);
  palette.setColor(QPalette::ButtonText, colour);
  control->setPalette(palette);
}

// The captions of fixed size in the window's font, with their boxes; the window's font is fitted
// to them, so that none cuts its letters off.
const CaptionBox kFixedCaptions[] = {
    {QStringLiteral("Keying"), {36, 13}},    {QStringLiteral("CW pitch"), {48, 16}},
    {QStringLiteral("Bandwidth"), {54, 13}}, {QStringLiteral("Impulsrespons"), {81, 13}},
    {QStringLiteral("AF Gain"), {38, 14}},
};

enum class Sizing { ToText, Fixed };

// A static text or label: at its place, sized to its text unless its size is fixed.
QLabel* StaticText(QWidget* parent, const QString& caption, int left, int top, int width, int height,
                   Sizing sizing = Sizing::ToText) {
  auto* text = new QLabel(caption, parent);
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text->setTextFormat(Qt::PlainText);
  if (sizing == Sizing::Fixed) {
    text->setGeometry(left, top, width, height);
  } else {
    text->move(left, top);
    text->adjustSize();
  }
  return text;
}

template <class Control>
Control* Place(Control* control, int left, int top, int width, int height, int tab = -1) {
  control->setGeometry(left, top, width, height);
  control->setFocusPolicy(tab >= 0 ? Qt::StrongFocus : Qt::NoFocus);
  return control;
}

QFrame* Bevel(QWidget* parent, int left, int top, int width, int height) {
  auto* bevel = new QFrame(parent);
  bevel->setFrameStyle(QFrame::Panel | QFrame::Sunken);  // a lowered box frame
  bevel->setLineWidth(1);
  bevel->setGeometry(left, top, width, height);
  return bevel;
}

QSlider* TrackBar(QWidget* parent, Qt::Orientation orientation, int low, int high, int position, int tickInterval,
                  QSlider::TickPosition ticks, int pageSize) {
  auto* bar = new QSlider(orientation, parent);
  bar->setRange(low, high);
  bar->setValue(position);
  bar->setTickInterval(tickInterval);
  bar->setTickPosition(ticks);
  bar->setSingleStep(1);
  bar->setPageStep(pageSize);
  return bar;
}

// The keying rows: background or highlight, the entry's text 2 pixels in from the row's left
// edge with its top at the row's top, and the focus rectangle on the focused row.
class KeyingRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  static constexpr int kRowHeight = 16;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    painter->fillRect(option.rect, selected ? palette.color(QPalette::Highlight) : palette.color(QPalette::Base));
    const QString text = index.data(Qt::DisplayRole).toString();
    if (!text.isEmpty()) {
      painter->setPen(selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text));
      painter->setFont(option.font);
      painter->drawText(option.rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    }
    if (option.state & QStyle::State_HasFocus) {
      QStyleOptionFocusRect focus;
      focus.rect = option.rect;
      focus.palette = palette;
      focus.state = option.state;
      QApplication::style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter);
    }
  }
};

}  // namespace

TForm1::TForm1(SoundOutput& sound, PlaybackControl* playback) : engine_(*this, *this, sound), playback_(playback) {
  UseLayoutStyle();
  setWindowTitle(kApplicationTitle);
  setFont(FitToCaptions(WindowFont(), kFixedCaptions));
  CreateControls();
  CreateMenu();
  // Opens at its place with its outer size; a window manager's frame, when there is one,
  // is taken off the inside once it is known (showEvent).
  PlaceWindow(this, {kOuterLeft, kOuterTop}, {kOuterWidth, kOuterHeight});
  BindHandlers();
  SetTabOrder();
  engine_.DecimalSeparator = QLocale::system().decimalPoint().toStdString();
  Guarded([this] { FormCreate(); });
  form2_ = std::make_unique<TForm2>();
  // Names for assistive technology, the shortcuts and the announcements (ui/accessibility.h).
  MakeMainWindowAccessible(*this, playback_);
  // The keyboard focus starts on the first tab stop, the bandwidth slider.
  ui.BandwidthBar->setFocus(Qt::OtherFocusReason);
}

TForm1::~TForm1() = default;

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (frameFitted_) return;
  frameFitted_ = true;
  FitOuterSize(this, {kOuterWidth, kOuterHeight});
}

void TForm1::closeEvent(QCloseEvent* event) {
  // Closing the main window ends the program; the about and compare windows go with it.
  form2_->hide();
  if (compare_) compare_->hide();
  QMainWindow::closeEvent(event);
}

void TForm1::CreateControls() {
  ui.client = new QWidget(this);
  setCentralWidget(ui.client);
  QWidget* client = ui.client;

  // Three group boxes side by side, all at top 0 and 241 high.
  ui.GroupBox3 = new QGroupBox(QStringLiteral("TX "), client);
  ui.GroupBox3->setGeometry(8, 0, 161, 241);
  ui.GroupBox2 = new QGroupBox(QStringLiteral(" Kanal "), client);
  ui.GroupBox2->setGeometry(184, 0, 185, 241);
  ui.GroupBox1 = new QGroupBox(QStringLiteral("RX"), client);
  ui.GroupBox1->setGeometry(376, 0, 265, 241);

  // Transmitter.
  QWidget* tx = ui.GroupBox3;
  ui.StaticText1 = StaticText(tx, QStringLiteral("Power Watt"), 8, 16, 60, 17);
  ui.PWREdit1 = Place(new QLineEdit(QStringLiteral("100"), tx), 8, 32, 65, 24, 2);
  ui.PWREdit1->setFont(VerdanaFont());
  ui.PWREdit1->setToolTip(QStringLiteral("TX power"));
  ui.StaticText2 = StaticText(tx, QStringLiteral("Antenna Gain dB"), 8, 66, 85, 17);
  ui.Edit2 = Place(new QLineEdit(QStringLiteral("0"), tx), 8, 80, 65, 24, 3);
  ui.Edit2->setFont(VerdanaFont());
  ui.StaticText3 = StaticText(tx, QStringLiteral("Keying"), 8, 114, 36, 13, Sizing::Fixed);
  ui.ChirpBox1 = Place(new QCheckBox(QStringLiteral("Chirp"), tx), 56, 112, 49, 17, 9);
  ui.keying1 = Place(new QComboBox(tx), 8, 128, 97, 22, 4);
  for (const char* name : kKeyingNames) ui.keying1->addItem(QString::fromLatin1(name));
  ui.keying1->setEditable(false);
  ui.keying1->setItemDelegate(new KeyingRowDelegate(ui.keying1));
  ui.keying1->setMaxVisibleItems(static_cast<int>(kKeyingNames.size()));
  ui.keying1->setCurrentIndex(-1);  // none in the form; start-up selects "Normal"
  ui.StaticText10 = StaticText(tx, QStringLiteral("CW speed LPM"), 8, 160, 79, 17);
  ui.CWSpeed = Place(new QLineEdit(QStringLiteral("150"), tx), 8, 176, 57, 21, 8);
  ui.StaticText4 = StaticText(tx, QStringLiteral("Text to transmit"), 10, 202, 76, 17);
  ui.Button3 = Place(new QPushButton(QStringLiteral("Random"), tx), 96, 200, 57, 17, 11);
  ui.Button3->setToolTip(QStringLiteral("Make random text"));
  ui.Edit3 = Place(new QLineEdit(QStringLiteral("CQ DE QX9QQQ QX9QQQ"), tx), 8, 216, 145, 21, 10);
  ui.Edit3->setToolTip(QStringLiteral("Change text"));

  // Channel.
  QWidget* kanal = ui.GroupBox2;
  ui.StaticText5 = StaticText(kanal, QStringLiteral("Noise"), 24, 16, 31, 17);
  ui.Noise1 =
      Place(TrackBar(kanal, Qt::Horizontal, kNoiseMin, kNoiseMax, kDefaults.Noise1, 10, QSlider::TicksBelow, 10), 16,
            28, 150, 32, 3);
  ui.StaticText6 = StaticText(kanal, QStringLiteral("QRN"), 24, 65, 28, 17);
  ui.QRN1 = Place(TrackBar(kanal, Qt::Horizontal, kNoiseMin, kNoiseMax, kDefaults.QRN1, 10, QSlider::TicksBelow, 2), 16,
                  77, 150, 32, 4);
  ui.StaticText7 = StaticText(kanal, QStringLiteral("----------------- QRM  --------------"), 16, 120, 131, 17);
  ui.QRMbox = Place(new QCheckBox(QStringLiteral("QRM "), kanal), 24, 136, 49, 17, 12);
  ui.QRMpedit = Place(new QLineEdit(QStringLiteral("100"), kanal), 24, 160, 65, 21, 5);
  ui.StaticText15 = StaticText(kanal, QStringLiteral("QRM Watt"), 96, 164, 55, 17);
  SetTextColour(ui.StaticText15, kRed);
  ui.QRMant = Place(new QLineEdit(QStringLiteral("0"), kanal), 24, 184, 65, 21, 6);
  ui.StaticText16 = StaticText(kanal, QStringLiteral("QRM dB"), 96, 189, 45, 17);
  SetTextColour(ui.StaticText16, kRed);
  ui.StaticText17 = StaticText(kanal, QStringLiteral("CW pitch"), 16, 216, 48, 16, Sizing::Fixed);
  ui.QRMpitch = Place(new QLineEdit(QStringLiteral("700"), kanal), 67, 213, 33, 21, 10);
  ui.QRMpitch->setToolTip(QStringLiteral("Change pitch"));
  ui.StaticText18 = StaticText(kanal, QStringLiteral("Hz"), 104, 216, 17, 17);

  // Receiver, bottom of the stacking order first: the frames lie under everything.
  QWidget* rx = ui.GroupBox1;
  ui.Bevel1 = Bevel(rx, 6, 13, 251, 132);
  ui.FilterBox = Place(new QCheckBox(QStringLiteral("Filter"), rx), 8, 14, 44, 16, 6);
  ui.FilterBox->setChecked(true);
  ui.StaticText8 = StaticText(rx, QStringLiteral("Bandwidth"), 56, 15, 54, 13, Sizing::Fixed);
  SetTextColour(ui.StaticText8, kBlue);
  ui.StaticText9 = StaticText(rx, QStringLiteral("Impulsrespons"), 120, 15, 81, 13, Sizing::Fixed);
  SetTextColour(ui.StaticText9, kRed);
  ui.VolymBar1 =
      Place(TrackBar(rx, Qt::Vertical, kAfGainMin, kAfGainMax, kDefaults.VolymBar1, 1, QSlider::TicksBothSides, 2), 210,
            25, 38, 104, 9);
  ui.VolymBar1->setInvertedAppearance(true);  // the minimum, the loudest, at the top
  ui.VolymBar1->setInvertedControls(true);
  ui.VolymBar1->setToolTip(QStringLiteral("Change Gain"));
  ui.Bevel2 = Bevel(rx, 8, 32, 201, 68);
  ui.Image1 = new FilterViewImage(rx);
  ui.Image1->move(11, 34);
  ui.Image1->setToolTip(QStringLiteral("Filter bandwidth"));
  ui.StaticText12 = StaticText(rx, QStringLiteral("Overload"), 24, 58, 83, 22, Sizing::Fixed);
  const CaptionBox overload[] = {{ui.StaticText12->text(), ui.StaticText12->size()}};
  ui.StaticText12->setFont(FitToCaptions(ArialBlackFont(16), overload));
  SetTextColour(ui.StaticText12, kRed);
  // Opaque on the button face: while it is shown it covers the view under it.
  ui.StaticText12->setAutoFillBackground(true);
  QPalette face = ui.StaticText12->palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  ui.StaticText12->setPalette(face);
  ui.StaticText12->hide();
  ui.BandwidthBar = Place(
      TrackBar(rx, Qt::Horizontal, kBandwidthMin, kBandwidthMax, kDefaults.BandwidthBar, 10, QSlider::TicksAbove, 2),
      12, 102, 188, 34, 2);
  ui.BandwidthBar->setToolTip(QStringLiteral("Change bandwidth"));
  ui.StaticText14 = StaticText(rx, QStringLiteral("AF Gain"), 207, 121, 38, 14, Sizing::Fixed);
  ui.RunButton1 = Place(new QPushButton(QStringLiteral("RUN"), rx), 7, 148, 46, 53, 5);
  ui.RunButton1->setToolTip(QStringLiteral("Make new, play sound"));
  ui.TestButton1 = Place(new QRadioButton(QStringLiteral("Test A"), rx), 56, 158, 57, 15, 11);
  ui.TestButton2 = Place(new QRadioButton(QStringLiteral("Test B"), rx), 56, 176, 57, 15, 12);
  ui.PlayButton1 = Place(new QPushButton(QStringLiteral("Play A"), rx), 128, 154, 46, 32, 13);
  ui.PlayButton1->setToolTip(QStringLiteral("Repeat sound"));
  ui.Label1 = StaticText(rx, QStringLiteral("100 W"), 184, 154, 32, 13);
  ui.Label2 = StaticText(rx, QStringLiteral("0 dB"), 230, 154, 22, 13);
  ui.Qlabel1 = StaticText(rx, QStringLiteral("100 W,   0 dB"), 184, 170, 66, 13);
  SetTextColour(ui.Qlabel1, kRed);
  ui.Qlabel1->hide();
  ui.PlayButton2 = Place(new QPushButton(QStringLiteral("Play B"), rx), 128, 203, 49, 32, 14);
  ui.Label3 = StaticText(rx, QStringLiteral("100 W"), 187, 205, 32, 13);
  ui.Label4 = StaticText(rx, QStringLiteral("0 dB"), 230, 205, 22, 13);
  ui.Qlabel2 = StaticText(rx, QStringLiteral("100 W,  0 dB"), 187, 221, 63, 13);
  SetTextColour(ui.Qlabel2, kRed);
  ui.Qlabel2->hide();
  ui.StaticText11 = StaticText(rx, QStringLiteral("CW pitch"), 16, 216, 48, 16, Sizing::Fixed);
  ui.CWpitch = Place(new QLineEdit(QStringLiteral("700"), rx), 67, 213, 33, 21, 3);
  ui.CWpitch->setToolTip(QStringLiteral("Change pitch"));
  ui.StaticText13 = StaticText(rx, QStringLiteral("Hz"), 104, 216, 17, 17);

  // An edit has no length limit of its own: lift the toolkit's default of 32,767 characters, which
  // would cut a long pasted text short without a word.
  for (QLineEdit* edit : {ui.PWREdit1, ui.Edit2, ui.CWSpeed, ui.Edit3, ui.QRMpedit, ui.QRMant, ui.QRMpitch, ui.CWpitch})
    edit->setMaxLength(std::numeric_limits<int>::max());
  ui.Edit3->setCursorPosition(0);  // a text set in code shows from its start
}

void TForm1::CreateMenu() {
  // A drop-down is a window of its own and would take the application's font: every menu made
  // from now on takes the window's, as the bar does.
  QApplication::setFont(font(), "QMenu");
  QMenuBar* fc = menuBar();
  ui.exit1 = fc->addAction(QStringLiteral("Exit"));
  fc->addAction(QString());  // an empty item with no action
  QMenu* nameMenu = fc->addMenu(QString());
  nameMenu->addAction(kApplicationTitle)->setEnabled(false);
  QMenu* Help1 = fc->addMenu(QStringLiteral("Help"));
  ui.Vadrdetta1 = Help1->addAction(QStringLiteral("Vad är detta"));
  ui.About = Help1->addAction(QStringLiteral("About..."));
  QMenu* tools = fc->addMenu(QStringLiteral("Tools"));
  compareCommand_ = tools->addAction(QStringLiteral("Compare A and B..."));
  connect(compareCommand_, &QAction::triggered, this, [this] { ShowCompareWindow(); });
  // The copy test's window, made the first time and kept (with its last test) while this one lives.
  QAction* copyTest = tools->addAction(QStringLiteral("Copy test..."));
  copyTest->setObjectName(QStringLiteral("CopyTestCommand"));
  connect(copyTest, &QAction::triggered, this, [this] {
    auto* window = findChild<CopyWindow*>();
    if (!window) window = new CopyWindow(engine_, playback_, this);
    window->show();
    window->raise();
  });
  fc->addAction(QStringLiteral("www.qx9qqq.example"))->setEnabled(false);
}

void TForm1::BindHandlers() {
  // Each command runs its handler in the engine; only those that work on widgets alone are the
  // window's own.
  auto bind = [this](auto handler, auto* target) {
    return [this, handler, target] { Guarded([handler, target] { (target->*handler)(); }); };
  };
  Engine* engine = &engine_;
  connect(ui.RunButton1, &QPushButton::clicked, this, bind(&Engine::RunButton1Click, engine));
  connect(ui.Button3, &QPushButton::clicked, this, bind(&Engine::Button3Click, engine));
  connect(ui.PlayButton1, &QPushButton::clicked, this, bind(&Engine::PlayButton1Click, engine));
  connect(ui.PlayButton2, &QPushButton::clicked, this, bind(&Engine::PlayButton2Click, engine));
  connect(ui.exit1, &QAction::triggered, this, bind(&TForm1::exit1Click, this));
  connect(ui.Vadrdetta1, &QAction::triggered, this, bind(&Engine::Vadrdetta1Click, engine));
  connect(ui.About, &QAction::triggered, this, bind(&TForm1::AboutClick, this));
  OnRadioButtonClick(ui.TestButton1, bind(&Engine::TestButton1Click, engine));
  OnRadioButtonClick(ui.TestButton2, bind(&Engine::TestButton2Click, engine));
  OnComboBoxChange(ui.keying1, bind(&Engine::keying1Change, engine));
  OnCheckBoxClick(ui.FilterBox, bind(&TForm1::FilterBoxClick, this));
  OnEnter(ui.FilterBox, bind(&TForm1::BandwidthBarChange, this));
  OnCheckBoxClick(ui.QRMbox, bind(&TForm1::QRMboxClick, this));
  OnStaticTextClick(ui.StaticText9, bind(&TForm1::StaticText9Click, this));
  OnTrackBarChange(ui.BandwidthBar, bind(&TForm1::BandwidthBarChange, this));
  OnTrackBarChange(ui.VolymBar1, bind(&TForm1::VolymBar1Change, this));
}

void TForm1::SetTabOrder() {
  // Receiver, channel, transmitter, each in its own tab order; texts take no focus.
  QWidget* const order[] = {
      ui.BandwidthBar, ui.CWpitch,     ui.RunButton1,  ui.FilterBox, ui.VolymBar1, ui.TestButton1,
      ui.TestButton2,  ui.PlayButton1, ui.PlayButton2, ui.Noise1,    ui.QRN1,      ui.QRMpedit,
      ui.QRMant,       ui.QRMpitch,    ui.QRMbox,      ui.PWREdit1,  ui.Edit2,     ui.keying1,
      ui.CWSpeed,      ui.ChirpBox1,   ui.Edit3,       ui.Button3,
  };
  for (size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void TForm1::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const PelqorError& error) {
    ShowErrorBox(this, QString::fromStdString(error.message()));
  } catch (const std::bad_alloc&) {
    ShowErrorBox(this, QStringLiteral("Out of memory"));
  } catch (const std::exception& error) {
    ShowErrorBox(this, QString::fromStdString(error.what()));
  }
}

void TForm1::FormCreate() { engine_.StartUp(); }

void TForm1::FilterBoxClick() { ui.BandwidthBar->setVisible(ui.FilterBox->isChecked()); }

void TForm1::QRMboxClick() {
  ui.Qlabel1->setVisible(ui.QRMbox->isChecked());
  ui.Qlabel2->setVisible(ui.QRMbox->isChecked());
}

void TForm1::StaticText9Click() { ui.StaticText9->hide(); }

void TForm1::AboutClick() {
  if (form2_->isHidden()) form2_->show();  // a shown about window is not even raised
}

void TForm1::exit1Click() { close(); }

void TForm1::ShowCompareWindow() {
  if (!compare_) {
    compare_ = std::make_unique<CompareWindow>(engine_, playback_);
    const QRect frame = frameGeometry();
    compare_->move(frame.right() + 8, frame.top());
  }
  compare_->show();
  compare_->raise();
}

void TForm1::BandwidthBarChange() { engine_.RedrawFilterView(); }

void TForm1::VolymBar1Change() { BandwidthBarChange(); }

// PanelSettings: every getter reads its widget now. A track bar is read at its slider
// position, which a user's scroll has already moved when the change handler runs. The setters
// assign as code does, which raises no handler (event_rules.h); checking a radio button in code
// would raise its click, so that one is assigned with its signals held back and the engine runs
// the click itself (Engine::SelectTest).
std::string TForm1::PWREdit1() const { return ui.PWREdit1->text().toStdString(); }
void TForm1::SetPWREdit1(const std::string& text) { ui.PWREdit1->setText(QString::fromStdString(text)); }
std::string TForm1::Edit2() const { return ui.Edit2->text().toStdString(); }
void TForm1::SetEdit2(const std::string& text) { ui.Edit2->setText(QString::fromStdString(text)); }
int TForm1::keying1() const { return ui.keying1->currentIndex(); }
void TForm1::SetKeying1(int index) { ui.keying1->setCurrentIndex(index); }
bool TForm1::ChirpBox1() const { return ui.ChirpBox1->isChecked(); }
void TForm1::SetChirpBox1(bool on) { ui.ChirpBox1->setChecked(on); }
std::string TForm1::CWSpeed() const { return ui.CWSpeed->text().toStdString(); }
void TForm1::SetCWSpeed(const std::string& text) { ui.CWSpeed->setText(QString::fromStdString(text)); }
std::string TForm1::CWpitch() const { return ui.CWpitch->text().toStdString(); }
void TForm1::SetCWpitch(const std::string& text) { ui.CWpitch->setText(QString::fromStdString(text)); }
std::string TForm1::Edit3() const { return ui.Edit3->text().toStdString(); }
void TForm1::SetEdit3(const std::string& text) {
  ui.Edit3->setText(QString::fromStdString(text));
  ui.Edit3->setCursorPosition(0);  // shown from its start, not scrolled to its end
}
bool TForm1::QRMbox() const { return ui.QRMbox->isChecked(); }
// The two check boxes also show what their click shows, so that the panel never looks otherwise
// than it would after a user's click.
void TForm1::SetQRMbox(bool on) {
  ui.QRMbox->setChecked(on);
  QRMboxClick();
}
std::string TForm1::QRMpedit() const { return ui.QRMpedit->text().toStdString(); }
void TForm1::SetQRMpedit(const std::string& text) { ui.QRMpedit->setText(QString::fromStdString(text)); }
std::string TForm1::QRMant() const { return ui.QRMant->text().toStdString(); }
void TForm1::SetQRMant(const std::string& text) { ui.QRMant->setText(QString::fromStdString(text)); }
std::string TForm1::QRMpitch() const { return ui.QRMpitch->text().toStdString(); }
void TForm1::SetQRMpitch(const std::string& text) { ui.QRMpitch->setText(QString::fromStdString(text)); }
int TForm1::Noise1() const { return ui.Noise1->sliderPosition(); }
void TForm1::SetNoise1(int position) { ui.Noise1->setValue(position); }
int TForm1::QRN1() const { return ui.QRN1->sliderPosition(); }
void TForm1::SetQRN1(int position) { ui.QRN1->setValue(position); }
bool TForm1::FilterBox() const { return ui.FilterBox->isChecked(); }
void TForm1::SetFilterBox(bool on) {
  ui.FilterBox->setChecked(on);
  FilterBoxClick();
}
int TForm1::BandwidthBar() const { return ui.BandwidthBar->sliderPosition(); }
void TForm1::SetBandwidthBar(int position) { ui.BandwidthBar->setValue(position); }
int TForm1::VolymBar1() const { return ui.VolymBar1->sliderPosition(); }
void TForm1::SetVolymBar1(int position) { ui.VolymBar1->setValue(position); }
bool TForm1::TestButton1() const { return ui.TestButton1->isChecked(); }
void TForm1::SetTestButton1(bool testA) {
  QRadioButton* button = testA ? ui.TestButton1 : ui.TestButton2;
  const QSignalBlocker quiet(button);
  button->setChecked(true);  // the other one unchecks itself
}

QLabel* TForm1::LabelControl(PanelLabel label) const {
  switch (label) {
    case PanelLabel::Label1:
      return ui.Label1;
    case PanelLabel::Label2:
      return ui.Label2;
    case PanelLabel::Label3:
      return ui.Label3;
    case PanelLabel::Label4:
      return ui.Label4;
    case PanelLabel::Qlabel1:
      return ui.Qlabel1;
    case PanelLabel::Qlabel2:
      return ui.Qlabel2;
  }
  return nullptr;
}

std::string TForm1::Label(PanelLabel label) const { return LabelControl(label)->text().toStdString(); }

void TForm1::SetLabel(PanelLabel label, const std::string& text) {
  QLabel* target = LabelControl(label);
  target->setText(QString::fromStdString(text));
  target->adjustSize();  // a label sizes itself to its text
}

void TForm1::SetOverloadVisible(bool visible) { ui.StaticText12->setVisible(visible); }

void TForm1::SetRunCursor(RunCursor cursor) {
  if (cursor == RunCursor::crHourGlass)
    ui.RunButton1->setCursor(Qt::WaitCursor);
  else
    ui.RunButton1->unsetCursor();
}

void TForm1::SetRunCaption(const std::string& caption) { ui.RunButton1->setText(QString::fromStdString(caption)); }

void TForm1::ClearFilterView() { ui.Image1->Clear(); }

void TForm1::DrawFilterView(const FilterCurves& curves) {
  // Once "Impulsrespons" is hidden, the impulse curve and the marks are drawn in white.
  ui.Image1->Draw(curves, ui.StaticText9->isHidden() ? QColor(255, 255, 255) : kRed);
}

}  // namespace pelqor::ui
