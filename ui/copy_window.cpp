#include "ui/copy_window.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "present/copy_texts.h"
#include "ui/accessibility.h"

namespace pelqor::ui {

namespace {
QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A label's text, and its accessible name with it: read as its name and what it says now.
void Show(QLabel* label, const QString& text) {
  label->setText(text);
  const present::AccessibleControl* entry =
      present::FindControl(present::kCopyWindowControls, label->objectName().toStdString());
  if (entry) label->setAccessibleName(QString::fromStdString(present::LabelText(entry->name, text.toStdString())));
}
}  // namespace

CopyPlotView::CopyPlotView(QWidget* parent) : QWidget(parent) { setMinimumSize(360, 200); }

void CopyPlotView::Show(const copytest::CopySession* session, bool withCurves) {
  session_ = session;
  curves_ = withCurves;
  update();
}

void CopyPlotView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  const QRectF area = QRectF(rect()).adjusted(34, 8, -8, -22);
  painter.setPen(Qt::black);
  painter.drawRect(area);
  if (!session_) return;
  const present::CopyPlot plot = present::MakeCopyPlot(session_->Trials(), session_->Procedure(), curves_);
  const auto at = [&](double snr, double score) {
    return QPointF(area.left() + area.width() * (snr - plot.lowestDb) / (plot.highestDb - plot.lowestDb),
                   area.bottom() - area.height() * score);
  };
  painter.drawText(QRectF(area.left(), area.bottom() + 2, area.width(), 18), Qt::AlignCenter,
                   QStringLiteral("SNR in 500 Hz, %1 .. %2 dB").arg(plot.lowestDb).arg(plot.highestDb));
  painter.drawText(QRectF(0, area.top(), 32, 16), Qt::AlignRight, QStringLiteral("1"));
  painter.drawText(QRectF(0, area.bottom() - 16, 32, 16), Qt::AlignRight, QStringLiteral("0"));
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor colours[2] = {QColor(0, 70, 200), QColor(200, 30, 30)};
  for (int s = 0; s < 2; ++s) {
    painter.setPen(QPen(colours[s], 1.5));
    const auto& curve = s == 0 ? plot.curveA : plot.curveB;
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
        painter.drawEllipse(centre, 3, 3);
      } else {
        painter.drawRect(QRectF(centre.x() - 3, centre.y() - 3, 6, 6));
      }
    }
  }
}

CopyWindow::CopyWindow(const Engine& main, PlaybackControl* playback, QWidget* parent)
    : QWidget(parent, Qt::Window), main_(main), flow_(playback) {
  setWindowTitle(QStringLiteral("Copy test"));
  auto* form = new QFormLayout;
  ui.material = new QComboBox(this);
  for (const auto& [name, material] : present::kCopyMaterials) ui.material->addItem(Text(name));
  ui.trials = new QSpinBox(this);
  ui.trials->setRange(1, 500);
  ui.trials->setValue(30);
  ui.target = new QDoubleSpinBox(this);
  ui.target->setRange(0.1, 0.9);
  ui.target->setSingleStep(0.05);
  ui.target->setValue(0.5);
  ui.stopWidth = new QDoubleSpinBox(this);
  ui.stopWidth->setRange(0, 20);
  ui.stopWidth->setSingleStep(0.5);
  ui.stopWidth->setSuffix(QStringLiteral(" dB"));
  ui.stopWidth->setSpecialValueText(QStringLiteral("never"));
  ui.replays = new QCheckBox(QStringLiteral("Replays allowed"), this);
  ui.seed = new QLineEdit(this);
  ui.seed->setPlaceholderText(QStringLiteral("drawn"));
  ui.folder = new QLineEdit(QDir::home().filePath(QStringLiteral("pelqor-copytest")), this);
  form->addRow(QStringLiteral("Material"), ui.material);
  form->addRow(QStringLiteral("Trials per set-up"), ui.trials);
  form->addRow(QStringLiteral("Fraction copied at threshold"), ui.target);
  form->addRow(QStringLiteral("Stop when the interval is narrower than"), ui.stopWidth);
  form->addRow(QString(), ui.replays);
  form->addRow(QStringLiteral("Seed"), ui.seed);
  form->addRow(QStringLiteral("Results folder"), ui.folder);
  ui.start = new QPushButton(QStringLiteral("Start"), this);
  ui.trial = new QLabel(this);
  ui.playAgain = new QPushButton(QStringLiteral("Play again"), this);
  ui.copy = new QLineEdit(this);
  ui.submit = new QPushButton(QStringLiteral("Enter"), this);
  ui.stop = new QPushButton(QStringLiteral("Stop"), this);
  ui.result = new QLabel(this);
  ui.result->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  ui.status = new QLabel(this);
  ui.status->setWordWrap(true);
  ui.plot = new CopyPlotView(this);
  auto* copyRow = new QHBoxLayout;
  copyRow->addWidget(ui.playAgain);
  copyRow->addWidget(ui.copy, 1);
  copyRow->addWidget(ui.submit);
  copyRow->addWidget(ui.stop);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(ui.start);
  layout->addWidget(ui.trial);
  layout->addLayout(copyRow);
  layout->addWidget(ui.result);
  layout->addWidget(ui.plot, 1);
  layout->addWidget(ui.status);

  MakeCopyWindowAccessible(*this);

  connect(ui.start, &QPushButton::clicked, this, [this] { Start(); });
  connect(ui.playAgain, &QPushButton::clicked, this, [this] { flow_.PlayAgain(); });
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

void CopyWindow::Say(const QString& text) {
  Show(ui.status, text);
  announced_ = text;
  // Read out as it happens, as the other windows' status lines are.
  if (!QAccessible::isActive()) return;
  QAccessibleEvent named(ui.status, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&named);
  QAccessibleEvent alert(ui.status, QAccessible::Alert);
  QAccessible::updateAccessibility(&alert);
}

void CopyWindow::Refresh() {
  // Labels change only when their texts do: until then they are read by their names alone.
  for (const auto& [label, text] :
       {std::pair{ui.trial, Text(flow_.TrialText())}, std::pair{ui.result, Text(flow_.ResultText())}})
    if (label->text() != text) Show(label, text);
  ui.plot->Show(flow_.Plotted(), flow_.PlotCurves());
  const present::CopyControlsEnabled on = flow_.Controls();
  for (QWidget* w :
       {static_cast<QWidget*>(ui.material), static_cast<QWidget*>(ui.trials), static_cast<QWidget*>(ui.target),
        static_cast<QWidget*>(ui.replays), static_cast<QWidget*>(ui.seed), static_cast<QWidget*>(ui.folder)})
    w->setEnabled(on.settings);
  ui.start->setEnabled(on.start);
  ui.playAgain->setEnabled(on.playAgain);
  ui.copy->setEnabled(on.copy);
  ui.submit->setEnabled(on.copy);
  ui.stop->setEnabled(on.stop);
  // A new trial takes its copy in an empty edit; an ended test gives the keyboard back to Start.
  const int waiting = flow_.Waiting() ? flow_.Waiting()->number : 0;
  if (waiting != 0 && waiting != shownTrial_) {
    ui.copy->clear();
    ui.copy->setFocus();
  } else if (waiting == 0 && shownTrial_ != 0) {
    ui.start->setFocus();
  }
  shownTrial_ = waiting;
  for (const std::string& said : flow_.TakeSaid()) Say(Text(said));
}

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

void CopyWindow::closeEvent(QCloseEvent* event) {
  flow_.Closed();
  Refresh();
  QWidget::closeEvent(event);
}

}  // namespace pelqor::ui
