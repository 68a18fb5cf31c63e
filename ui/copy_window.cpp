/*
 * Runs a copying test from a window: it reads the settings, passes them and each typed copy to
 * flow_, and shows what flow_ then holds. The constructor makes the controls, lays them out from a
 * table of rows and ties the buttons to flow_. Starting, submitting, stopping and closing each
 * call flow_ first and then Refresh, which pulls the texts, the plot and the enabled states back
 * out, so the window decides nothing about the test itself. Refresh also hands what flow_ has to
 * say to Say, for the status line and screen readers.
 */
#include "ui/copy_window.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <map>

#include "present/copy_texts.h"
#include "ui/accessibility.h"

namespace pelqor::ui {

namespace {
// Takes the length from the view, since a string_view need not end in a null character.
QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

CopyPlotView::CopyPlotView(QWidget* parent) : QWidget(parent) {
  setMinimumSize(present::kCopyPlotLeastWidth, present::kCopyPlotLeastHeight);
}

QSize CopyPlotView::sizeHint() const { return {present::kCopyPlotLeastWidth, present::kCopyPlotHeight}; }

// Keeps the pointer, not a copy: the session must live until another Show replaces it, because
// painting reads its trials later. Null leaves an empty frame.
void CopyPlotView::Show(const copytest::CopySession* session, bool withCurves) {
  session_ = session;
  curves_ = withCurves;
  update();
}

void CopyPlotView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  const present::CopyPlotLook& look = present::kCopyPlotLook;
  const QRectF area = QRectF(rect()).adjusted(look.left, look.top, -look.right, -look.bottom);
  painter.setPen(Qt::black);
  painter.drawRect(area);
  if (!session_) return;
  // Worked out anew at each paint, so trials added since the last one appear without being passed
  // in.
  const present::CopyPlot plot = present::MakeCopyPlot(session_->Trials(), session_->Procedure(), curves_);
  // Screen y grows downwards, so the score is taken off the bottom edge: with the bottom at 220
  // and a height of 200, a score of 0.25 lands at 220 - 50 = 170.
  const auto at = [&](double snr, double score) {
    return QPointF(area.left() + area.width() * present::CopyPlotAcross(plot, snr),
                   area.bottom() - area.height() * score);
  };
  painter.drawText(QRectF(area.left(), area.bottom() + 2, area.width(), 18), Qt::AlignCenter,
                   Text(present::CopyPlotAxisText(plot)));
  painter.drawText(QRectF(0, area.top(), 32, 16), Qt::AlignRight, QStringLiteral("1"));
  painter.drawText(QRectF(0, area.bottom() - 16, 32, 16), Qt::AlignRight, QStringLiteral("0"));
  painter.setRenderHint(QPainter::Antialiasing);
  const double r = look.pointRadius;
  // Pass 0 draws A and pass 1 draws B; circles against squares tell them apart without the
  // colours.
  for (int s = 0; s < 2; ++s) {
    const present::CopyPlotLook::Colour& colour = look.colours[s];
    painter.setPen(QPen(QColor(colour.red, colour.green, colour.blue), look.lineWidth));
    const auto& curve = s == 0 ? plot.curveA : plot.curveB;
    // The threshold is drawn only with its curve, as an upright line from score 0 to score 1. The
    // check also guards front(), which must not be called on an empty curve.
    if (!curve.empty()) {
      QPainterPath path(at(curve.front().snrDb, curve.front().score));
      for (const auto& p : curve) path.lineTo(at(p.snrDb, p.score));
      painter.drawPath(path);
      const double threshold = s == 0 ? plot.thresholdA : plot.thresholdB;
      painter.drawLine(at(threshold, 0), at(threshold, 1));
    }
    for (const auto& p : s == 0 ? plot.a : plot.b) {
      const QPointF centre = at(p.snrDb, p.score);
      if (s == 0) {
        painter.drawEllipse(centre, r, r);
      } else {
        painter.drawRect(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r));
      }
    }
  }
}

CopyWindow::CopyWindow(const Engine& main, PlaybackControl* playback, QWidget* parent)
    : QWidget(parent, Qt::Window), main_(main), flow_(playback) {
  namespace caption = present::caption;
  setWindowTitle(Text(caption::kCopyTitle));
  // Serves whole-number and decimal boxes alike. The range has to come before the value: a new box
  // stops at about 99, so an initial 120 set first would be cut down to that.
  const auto spin = [this](auto* box, const present::CopyNumberRange& range, double initial) {
    box->setRange(range.lowest, range.highest);
    box->setSingleStep(range.step);
    box->setValue(initial);
    return box;
  };
  // A default-made form supplies the starting values, so they are kept in one place with the form
  // that Start fills.
  const present::CopyForm initial;
  ui.material = new QComboBox(this);
  // Added in table order, because Start passes on the chosen entry's index rather than its name.
  for (const auto& [name, material] : present::kCopyMaterials) ui.material->addItem(Text(name));
  ui.trials = spin(new QSpinBox(this), present::kTrialsRange, initial.trialsPerSetup);
  ui.target = spin(new QDoubleSpinBox(this), present::kTargetRange, initial.target);
  ui.stopWidth = spin(new QDoubleSpinBox(this), present::kStopWidthRange, initial.stopWidthDb);
  // Qt shows this text in place of the number when the box stands at its lowest value.
  ui.stopWidth->setSpecialValueText(Text(caption::kNever));
  ui.replays = new QCheckBox(Text(caption::kReplays), this);
  ui.seed = new QLineEdit(this);
  ui.seed->setPlaceholderText(Text(caption::kDrawn));
  ui.folder = new QLineEdit(QDir::toNativeSeparators(QDir::home().filePath(Text(caption::kFolderName))), this);
  ui.browse = new QPushButton(Text(caption::kBrowse), this);
  ui.start = new QPushButton(Text(caption::kCopyStart), this);
  ui.trial = new QLabel(this);
  ui.playAgain = new QPushButton(Text(caption::kPlayAgain), this);
  ui.copy = new QLineEdit(this);
  ui.submit = new QPushButton(Text(caption::kEnter), this);
  ui.stop = new QPushButton(Text(caption::kCopyStop), this);
  ui.result = new QLabel(this);
  ui.result->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  ui.status = new QLabel(this);
  ui.plot = new CopyPlotView(this);

  // Arranged as present::kCopyWindowRows says, as the Windows window is.
  const std::map<std::string_view, QWidget*> fields = {
      {"Material", ui.material}, {"Trials", ui.trials}, {"Target", ui.target},    {"StopWidth", ui.stopWidth},
      {"Replays", ui.replays},   {"Seed", ui.seed},     {"Start", ui.start},      {"Trial", ui.trial},
      {"Result", ui.result},     {"Plot", ui.plot},     {"CopyStatus", ui.status}};
  auto* layout = new QVBoxLayout(this);
  QFormLayout* form = nullptr;
  const int line = fontMetrics().lineSpacing();
  // Neighbouring form rows share one QFormLayout so that their fields line up, and a row of
  // another kind ends it: choice, number, button, text makes two forms with the button between. A
  // row's control must be a key of fields where it is looked up, since at() throws otherwise.
  for (const present::CopyRow& row : present::kCopyWindowRows) {
    using Kind = present::CopyRowKind;
    const bool inForm =
        row.kind == Kind::kChoice || row.kind == Kind::kNumber || row.kind == Kind::kCheck || row.kind == Kind::kText;
    if (!inForm) form = nullptr;
    if (inForm && !form) {
      form = new QFormLayout;
      // Long captions wrap rather than push the fields off a narrow window.
      form->setRowWrapPolicy(QFormLayout::WrapLongRows);
      layout->addLayout(form);
    }
    switch (row.kind) {
      case Kind::kNumber:
        // The cast is unchecked, so only a row whose control is a QDoubleSpinBox may carry a text
        // after its number; Trials is a QSpinBox.
        if (*row.after)
          static_cast<QDoubleSpinBox*>(fields.at(row.control))->setSuffix(QStringLiteral(" ") + Text(row.after));
        [[fallthrough]];
      case Kind::kChoice:
      case Kind::kText:
        form->addRow(Text(row.caption), fields.at(row.control));
        break;
      case Kind::kCheck:
        // The box carries its own caption; the empty label keeps it in the column of the fields.
        form->addRow(QString(), fields.at(row.control));
        break;
      case Kind::kFolder: {
        // Across the whole window: the caption, the path and Browse on one line.
        auto* folderRow = new QHBoxLayout;
        auto* caption = new QLabel(Text(row.caption), this);
        caption->setBuddy(ui.folder);
        folderRow->addWidget(caption);
        folderRow->addWidget(ui.folder, 1);
        folderRow->addWidget(ui.browse);
        layout->addLayout(folderRow);
        break;
      }
      case Kind::kNote: {
        auto* note = new QLabel(Text(row.caption), this);
        note->setWordWrap(true);
        // Row heights follow the font: 3 lines at a spacing of 16 reserve 48 pixels.
        note->setMinimumHeight(row.lines * line);
        layout->addWidget(note);
        break;
      }
      case Kind::kButton:
        layout->addWidget(fields.at(row.control), 0, Qt::AlignLeft);
        break;
      case Kind::kLine: {
        auto* label = static_cast<QLabel*>(fields.at(row.control));
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Room for every line it may say, so that nothing it says runs under the next row.
        label->setMinimumHeight(row.lines * line);
        // The vertical Minimum policy lets the label grow but not be squeezed below its size hint.
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        layout->addWidget(label);
        break;
      }
      case Kind::kCopy: {
        auto* copyRow = new QHBoxLayout;
        copyRow->addWidget(ui.playAgain);
        copyRow->addWidget(ui.copy, 1);
        copyRow->addWidget(ui.submit);
        copyRow->addWidget(ui.stop);
        layout->addLayout(copyRow);
        break;
      }
      case Kind::kPlot:
        // The only row with a stretch factor, so the plot takes the height left over when the
        // window grows.
        layout->addWidget(ui.plot, 1);
        break;
    }
  }

  MakeCopyWindowAccessible(*this);

  connect(ui.start, &QPushButton::clicked, this, [this] { Start(); });
  connect(ui.browse, &QPushButton::clicked, this, [this] { Browse(); });
  // The end of the path is what tells one folder from another: it stays in view.
  connect(ui.folder, &QLineEdit::editingFinished, this, [this] { ui.folder->end(false); });
  connect(ui.playAgain, &QPushButton::clicked, this, [this] { flow_.PlayAgain(); });
  // Shared by the button and the Return key, so both submit in the same way. The edit is not
  // cleared here: Refresh does that once flow_ waits for a different trial.
  const auto submit = [this] {
    flow_.Submit(ui.copy->text().toStdString());
    Refresh();
  };
  connect(ui.submit, &QPushButton::clicked, this, submit);
  connect(ui.copy, &QLineEdit::returnPressed, this, submit);
  connect(ui.stop, &QPushButton::clicked, this, [this] {
    flow_.Stop();
    Refresh();
  });
  Refresh();
}

CopyWindow::~CopyWindow() = default;

// The label and the announcement can differ: the label shows flow_'s status text, while the
// property and announced_ hold the full text, set even when no assistive technology is active.
void CopyWindow::Say(const QString& text) {
  // In view only what the other lines do not show; read out in full.
  ui.status->setText(Text(flow_.StatusText()));
  ui.status->setProperty("announcement", text);
  announced_ = text;
  // Read out as it happens, as the other windows' status lines are.
  if (!QAccessible::isActive()) return;
  // Both events can live on the stack, as updateAccessibility does not take ownership of them.
  QAccessibleEvent named(ui.status, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&named);
  QAccessibleEvent alert(ui.status, QAccessible::Alert);
  QAccessible::updateAccessibility(&alert);
}

// Brings the whole window in line with flow_. The enabling comes before the focus changes because
// setFocus does nothing on a disabled widget.
void CopyWindow::Refresh() {
  // Read as their names and what they show (MakeCopyWindowAccessible).
  ui.trial->setText(Text(flow_.TrialText()));
  ui.result->setText(Text(flow_.ResultText()));
  ui.plot->Show(flow_.Plotted(), flow_.PlotCurves());
  const present::CopyControlsEnabled on = flow_.Controls();
  for (QWidget* w :
       {static_cast<QWidget*>(ui.material), static_cast<QWidget*>(ui.trials), static_cast<QWidget*>(ui.target),
        static_cast<QWidget*>(ui.stopWidth), static_cast<QWidget*>(ui.replays), static_cast<QWidget*>(ui.seed),
        static_cast<QWidget*>(ui.folder), static_cast<QWidget*>(ui.browse)})
    w->setEnabled(on.settings);
  ui.start->setEnabled(on.start);
  ui.playAgain->setEnabled(on.playAgain);
  ui.copy->setEnabled(on.copy);
  ui.submit->setEnabled(on.copy);
  ui.stop->setEnabled(on.stop);
  // A new trial takes its copy in an empty edit; an ended test gives the keyboard back to Start.
  const int waiting = flow_.Waiting() ? flow_.Waiting()->number : 0;
  // 0 stands for no trial waiting. With shownTrial_ at 3, a waiting 4 clears the edit and focuses
  // it, a waiting 3 leaves a half-typed copy alone, and 0 moves the focus to Start.
  if (waiting != 0 && waiting != shownTrial_) {
    ui.copy->clear();
    ui.copy->setFocus();
  } else if (waiting == 0 && shownTrial_ != 0) {
    ui.start->setFocus();
  }
  // Remembered only after the comparison, so that the next Refresh during the same trial neither
  // clears the edit nor moves the focus.
  shownTrial_ = waiting;
  // Spoken last, when the labels are already up to date. With several texts each is announced in
  // turn, and the property keeps the last.
  for (const std::string& said : flow_.TakeSaid()) Say(Text(said));
}

// Seed and folder go over as typed text, with no checking here. Only when flow_ reports a start
// does the seed field take the seed text flow_ gives; otherwise it keeps what was typed. Refresh
// runs either way, so that what flow_ says about a failed start is shown too.
void CopyWindow::Start() {
  present::CopyForm form;
  form.material = ui.material->currentIndex();
  form.trialsPerSetup = ui.trials->value();
  form.target = ui.target->value();
  form.stopWidthDb = ui.stopWidth->value();
  form.replays = ui.replays->isChecked();
  form.seed = ui.seed->text().toStdString();
  form.folder = ui.folder->text().toStdString();
  if (flow_.Start(main_, form)) ui.seed->setText(Text(flow_.SeedText()));
  Refresh();
}

void CopyWindow::Browse() {
  const QString chosen = QFileDialog::getExistingDirectory(this, Text(present::caption::kFolder), ui.folder->text());
  // A cancelled dialog returns an empty string, and the folder already entered stays.
  if (chosen.isEmpty()) return;
  ui.folder->setText(QDir::toNativeSeparators(chosen));
  ui.folder->end(false);
}

void CopyWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Brings the end of the path into view at each showing, even when it was neither edited nor
  // browsed for; false means that nothing gets selected.
  ui.folder->end(false);
}

// flow_ hears of the closing first, so that Refresh shows and announces the state it leaves behind
// before the base class handles the event.
void CopyWindow::closeEvent(QCloseEvent* event) {
  flow_.Closed();
  Refresh();
  QWidget::closeEvent(event);
}

}  // namespace pelqor::ui
