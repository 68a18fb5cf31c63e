#include "ui/main_window.h"

#include <QAccessible>
#include <QApplication>
#include <QKeySequence>
#include <QLocale>
#include <QMenuBar>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <exception>
#include <limits>
#include <map>
#include <new>
#include <vector>

#include "present/accessible_names.h"
#include "present/error_text.h"
#include "present/main_layout.h"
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
constexpr present::LayoutRect kFrame = present::kMainWindowFrame;  // pixels at 96 dpi

void SetTextColour(QWidget* control, QColor colour) {
  QPalette palette = control->palette();
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::Text, colour);
  palette.setColor(QPalette::ButtonText, colour);
  control->setPalette(palette);
}

// The captions of fixed size in the window's font, with their boxes; the window's font is fitted
// to them, so that none cuts its letters off.
std::vector<CaptionBox> FixedCaptions() {
  std::vector<CaptionBox> captions;
  for (const present::FixedCaption& caption : present::FixedWindowFontCaptions())
    captions.push_back({QString::fromUtf8(caption.text.data(), static_cast<qsizetype>(caption.text.size())),
                        {caption.width, caption.height}});
  return captions;
}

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

QFrame* Bevel(QWidget* parent) {
  auto* bevel = new QFrame(parent);
  bevel->setFrameStyle(QFrame::Panel | QFrame::Sunken);  // a lowered box frame
  bevel->setLineWidth(1);
  return bevel;
}

QSlider* TrackBar(QWidget* parent, const present::TrackBarLayout& layout) {
  auto* bar = new QSlider(layout.vertical ? Qt::Vertical : Qt::Horizontal, parent);
  bar->setRange(layout.low, layout.high);
  bar->setValue(layout.start);
  bar->setTickInterval(layout.tickInterval);
  bar->setTickPosition(layout.ticks == present::TickMarks::Above   ? QSlider::TicksAbove
                       : layout.ticks == present::TickMarks::Below ? QSlider::TicksBelow
                                                                   : QSlider::TicksBothSides);
  bar->setSingleStep(1);
  bar->setPageStep(layout.pageSize);
  if (layout.lowAtTop) {  // the minimum, the loudest, at the top
    bar->setInvertedAppearance(true);
    bar->setInvertedControls(true);
  }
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
  setFont(FitToCaptions(WindowFont(), FixedCaptions()));
  CreateControls();
  CreateMenu();
  // Opens at its place with its outer size; a window manager's frame, when there is one,
  // is taken off the inside once it is known (showEvent).
  PlaceWindow(this, {kFrame.left, kFrame.top}, {kFrame.width, kFrame.height});
  BindHandlers();
  SetTabOrder();
  engine_.SetDecimalSeparator(QLocale::system().decimalPoint().toStdString());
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
  FitOuterSize(this, {kFrame.width, kFrame.height});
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

  // Every control from the layout, in its order (a control lies over those before it).
  std::map<std::string_view, QWidget*>& made = controls_;
  for (const present::ControlLayout& entry : present::MainLayout()) {
    QWidget* parent = entry.parent.empty() ? ui.client : made.at(entry.parent);
    const QString caption = QString::fromUtf8(entry.caption.data(), static_cast<qsizetype>(entry.caption.size()));
    const present::LayoutRect& r = entry.rect;
    QWidget* control = nullptr;
    switch (entry.kind) {
      case present::ControlKind::GroupBox:
        control = new QGroupBox(caption, parent);
        break;
      case present::ControlKind::StaticText:  // placed by its own rule: some take their text's size
        control = StaticText(parent, caption, r.left, r.top, r.width, r.height,
                             entry.sizedToText ? Sizing::ToText : Sizing::Fixed);
        break;
      case present::ControlKind::Edit:
        control = new QLineEdit(caption, parent);
        break;
      case present::ControlKind::CheckBox:
        control = new QCheckBox(caption, parent);
        break;
      case present::ControlKind::RadioButton:
        control = new QRadioButton(caption, parent);
        break;
      case present::ControlKind::PushButton:
        control = new QPushButton(caption, parent);
        break;
      case present::ControlKind::ComboBox:
        control = new QComboBox(parent);
        break;
      case present::ControlKind::TrackBar:
        control = TrackBar(parent, *present::FindTrackBar(entry.name));
        break;
      case present::ControlKind::Bevel:
        control = Bevel(parent);
        break;
      case present::ControlKind::Picture:
        control = new FilterViewImage(parent);
        break;
    }
    if (entry.kind == present::ControlKind::Picture) {
      control->move(r.left, r.top);  // its size is the picture's
    } else if (entry.kind != present::ControlKind::StaticText) {
      control->setGeometry(r.left, r.top, r.width, r.height);
    }
    // Only the controls in the tab order take the focus; group boxes, labels and pictures never.
    if (control->focusPolicy() != Qt::NoFocus)
      control->setFocusPolicy(entry.tabOrder >= 0 ? Qt::StrongFocus : Qt::NoFocus);
    if (entry.font == present::ControlFont::Verdana) control->setFont(VerdanaFont());
    if (entry.font == present::ControlFont::ArialBlack) {
      const CaptionBox box[] = {{caption, control->size()}};
      control->setFont(FitToCaptions(ArialBlackFont(16), box));
    }
    if (entry.colour == present::TextColour::Red) SetTextColour(control, kRed);
    if (entry.colour == present::TextColour::Blue) SetTextColour(control, kBlue);
    if (!entry.toolTip.empty()) control->setToolTip(QString::fromUtf8(entry.toolTip.data(), entry.toolTip.size()));
    if (!entry.visible) control->hide();
    made[entry.name] = control;
  }
  auto get = [&made]<class Control>(Control*& field, std::string_view name) {
    field = static_cast<Control*>(made.at(name));
  };
  get(ui.GroupBox1, "GroupBox1");
  get(ui.GroupBox2, "GroupBox2");
  get(ui.GroupBox3, "GroupBox3");
  get(ui.StaticText1, "StaticText1");
  get(ui.StaticText2, "StaticText2");
  get(ui.StaticText3, "StaticText3");
  get(ui.StaticText10, "StaticText10");
  get(ui.StaticText4, "StaticText4");
  get(ui.PWREdit1, "PWREdit1");
  get(ui.Edit2, "Edit2");
  get(ui.CWSpeed, "CWSpeed");
  get(ui.Edit3, "Edit3");
  get(ui.ChirpBox1, "ChirpBox1");
  get(ui.keying1, "keying1");
  get(ui.Button3, "Button3");
  get(ui.StaticText5, "StaticText5");
  get(ui.StaticText6, "StaticText6");
  get(ui.StaticText7, "StaticText7");
  get(ui.StaticText15, "StaticText15");
  get(ui.StaticText16, "StaticText16");
  get(ui.StaticText17, "StaticText17");
  get(ui.StaticText18, "StaticText18");
  get(ui.Noise1, "Noise1");
  get(ui.QRN1, "QRN1");
  get(ui.QRMbox, "QRMbox");
  get(ui.QRMpedit, "QRMpedit");
  get(ui.QRMant, "QRMant");
  get(ui.QRMpitch, "QRMpitch");
  get(ui.Bevel1, "Bevel1");
  get(ui.Bevel2, "Bevel2");
  get(ui.FilterBox, "FilterBox");
  get(ui.StaticText8, "StaticText8");
  get(ui.StaticText9, "StaticText9");
  get(ui.StaticText12, "StaticText12");
  get(ui.StaticText14, "StaticText14");
  get(ui.StaticText11, "StaticText11");
  get(ui.StaticText13, "StaticText13");
  get(ui.VolymBar1, "VolymBar1");
  get(ui.BandwidthBar, "BandwidthBar");
  get(ui.Image1, "Image1");
  get(ui.RunButton1, "RunButton1");
  get(ui.PlayButton1, "PlayButton1");
  get(ui.PlayButton2, "PlayButton2");
  get(ui.TestButton1, "TestButton1");
  get(ui.TestButton2, "TestButton2");
  get(ui.Label1, "Label1");
  get(ui.Label2, "Label2");
  get(ui.Label3, "Label3");
  get(ui.Label4, "Label4");
  get(ui.Qlabel1, "Qlabel1");
  get(ui.Qlabel2, "Qlabel2");
  get(ui.CWpitch, "CWpitch");

  for (const char* name : kKeyingNames) ui.keying1->addItem(QString::fromLatin1(name));
  ui.keying1->setEditable(false);
  ui.keying1->setItemDelegate(new KeyingRowDelegate(ui.keying1));
  ui.keying1->setMaxVisibleItems(static_cast<int>(kKeyingNames.size()));
  ui.keying1->setCurrentIndex(-1);  // none in the form; start-up selects "Normal"
  ui.FilterBox->setChecked(true);
  // "Overload" is opaque on the button face: while it is shown it covers the view under it.
  ui.StaticText12->setAutoFillBackground(true);
  QPalette face = ui.StaticText12->palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  ui.StaticText12->setPalette(face);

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
  std::map<std::string_view, QMenu*> menus;
  std::map<std::string_view, QAction*> commands;
  for (const present::MenuItemLayout& item : present::MainMenu()) {
    const QString caption = QString::fromUtf8(item.caption.data(), static_cast<qsizetype>(item.caption.size()));
    if (item.isMenu) {
      menus[item.name] = fc->addMenu(caption);
      continue;
    }
    QAction* action = item.menu.empty() ? fc->addAction(caption) : menus.at(item.menu)->addAction(caption);
    if (!item.enabled) action->setEnabled(false);
    if (item.name.empty()) continue;
    commands[item.name] = action;
    action->setObjectName(QString::fromUtf8(item.name.data(), static_cast<qsizetype>(item.name.size())));
    // A command's shortcut is the menu item's own, so that the menu shows its keys beside it.
    if (const std::string_view keys = present::ShortcutKeys(item.name); !keys.empty()) {
      action->setShortcut(QKeySequence(QString::fromUtf8(keys.data(), static_cast<qsizetype>(keys.size()))));
      action->setShortcutContext(Qt::WindowShortcut);
    }
  }
  ui.exit1 = commands.at("exit1");
  ui.Vadrdetta1 = commands.at("Vadrdetta1");
  ui.About = commands.at("About");
  compareCommand_ = commands.at("Compare");
  connect(compareCommand_, &QAction::triggered, this, [this] { ShowCompareWindow(); });
  // The copy test's window, made the first time and kept (with its last test) while this one lives.
  QAction* copyTest = commands.at("CopyTest");
  copyTest->setObjectName(QStringLiteral("CopyTestCommand"));
  connect(copyTest, &QAction::triggered, this, [this] {
    // Found by its name: the window declares no meta-object of its own, so a search by its type
    // would take any widget.
    auto* window = findChild<QWidget*>(QStringLiteral("CopyTestWindow"), Qt::FindDirectChildrenOnly);
    if (!window) {
      window = new CopyWindow(engine_, playback_, this);
      window->setObjectName(QStringLiteral("CopyTestWindow"));
    }
    window->show();
    window->raise();
  });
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
  QWidget* previous = nullptr;
  for (std::string_view name : present::TabChain()) {
    QWidget* control = controls_.at(name);
    if (previous) QWidget::setTabOrder(previous, control);
    previous = control;
  }
}

void TForm1::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& failure) {
    ShowErrorBox(this, QString::fromStdString(present::FailureMessage(failure)));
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
    compare_->PlaceBeside(*this);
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
  // A power text long enough to reach its gain's label pushes that label right, not under it.
  for (const present::LabelLine& line : present::kLabelLines) {
    QWidget* power = controls_.at(line.power);
    QWidget* gain = controls_.at(line.gain);
    const int left = present::GainLabelLeft(present::FindLayout(line.gain)->rect.left, power->geometry().right() + 1,
                                            present::kLabelGap);
    if (left != gain->x()) gain->move(left, gain->y());
  }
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
  // What it shows may have changed with no slider moved (a test with the CW filter selected).
  if (QAccessible::isActive()) {
    QAccessibleEvent changed(ui.Image1, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
  }
}

}  // namespace pelqor::ui
