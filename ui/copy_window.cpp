#include "ui/copy_window.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <clocale>
#include <random>

#include "core/errors.h"
#include "core/output_file.h"
#include "present/copy_texts.h"
#include "ui/accessibility.h"

namespace pelqor::ui {

namespace {
QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

const std::pair<const char*, copytest::Material> kMaterials[] = {
    {"Five-letter groups", copytest::Material::kLetterGroups},
    {"Five letters and digits", copytest::Material::kMixedGroups},
    {"Call signs", copytest::Material::kCallSigns},
    {"Words", copytest::Material::kWords},
};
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
    : QWidget(parent, Qt::Window),
      main_(main),
      playback_(playback),
      // The sound output plays and answers what plays: one object.
      sound_(dynamic_cast<SoundOutput*>(playback)) {
  setWindowTitle(QStringLiteral("Copy test"));
  auto* form = new QFormLayout;
  ui.material = new QComboBox(this);
  for (const auto& [name, material] : kMaterials) ui.material->addItem(QString::fromUtf8(name));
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
  connect(ui.playAgain, &QPushButton::clicked, this, [this] { PlayTrial(); });
  connect(ui.submit, &QPushButton::clicked, this, [this] { Submit(); });
  connect(ui.copy, &QLineEdit::returnPressed, this, [this] { Submit(); });
  connect(ui.stop, &QPushButton::clicked, this, [this] { End("stopped at the window"); });
  if (!sound_) Say(QStringLiteral("No sound output: a copy test cannot be heard."));
  ShowPhase();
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

void CopyWindow::ShowPhase() {
  const present::CopyControlsEnabled on = present::CopyControlsFor(
      trial_ ? present::CopyPhase::kListening : present::CopyPhase::kIdle, ui.replays->isChecked());
  for (QWidget* w :
       {static_cast<QWidget*>(ui.material), static_cast<QWidget*>(ui.trials), static_cast<QWidget*>(ui.target),
        static_cast<QWidget*>(ui.replays), static_cast<QWidget*>(ui.seed), static_cast<QWidget*>(ui.folder)})
    w->setEnabled(on.settings);
  ui.start->setEnabled(on.start && sound_ != nullptr);
  ui.playAgain->setEnabled(on.playAgain);
  ui.copy->setEnabled(on.copy);
  ui.submit->setEnabled(on.copy);
  ui.stop->setEnabled(on.stop);
}

void CopyWindow::Start() {
  // Each test as it last ran, or as RUN would run it now: read, never changed.
  const auto settingsOf = [this](bool testA) {
    const std::optional<CompletedRun>& run = main_.LastRun(testA);
    return run ? run->settings : main_.PendingSettings(testA);
  };
  copytest::SessionSettings settings;
  settings.material = kMaterials[std::max(0, ui.material->currentIndex())].second;
  settings.procedure.trials_per_setup = ui.trials->value();
  settings.procedure.target = ui.target->value();
  settings.procedure.stop_width_db = ui.stopWidth->value();
  bool seedOk = true;
  const QString seedText = ui.seed->text().trimmed();
  if (seedText.isEmpty()) {
    settings.seed = (uint64_t{std::random_device{}()} << 32) ^ std::random_device{}();
  } else {
    settings.seed = seedText.toULongLong(&seedOk);
    if (!seedOk) {
      Say(QStringLiteral("The seed must be a whole number from 0 to 18446744073709551615, not '%1'.").arg(seedText));
      return;
    }
  }
  try {
    session_ =
        std::make_unique<copytest::CopySession>(settingsOf(true), settingsOf(false), settings, main_.DecimalSeparator);
    QDir().mkpath(ui.folder->text());
    Save();
  } catch (const std::exception& e) {
    session_.reset();
    QString message = QString::fromUtf8(e.what());
    if (!message.endsWith(QLatin1Char('.'))) message += QLatin1Char('.');
    Say(message);
    return;
  }
  ui.seed->setText(QString::number(settings.seed));  // shown, so that the test can be repeated
  Show(ui.result, QString());
  began_ = std::chrono::steady_clock::now();
  Say(Text(present::CopySavedText(ui.folder->text().toStdString())));
  Next();
}

void CopyWindow::Next() {
  // Nothing of the trials so far is drawn while the test runs: their set-ups would tell which of
  // a pair comes next.
  ui.plot->Show(nullptr, false);
  if (session_->Done()) {
    End({});
    return;
  }
  trial_ = session_->Prepare();
  Show(ui.trial, Text(present::CopyTrialText(trial_->number, session_->MostTrials())));
  ui.copy->clear();
  ShowPhase();
  ui.copy->setFocus();
  PlayTrial();
}

void CopyWindow::PlayTrial() {
  if (!trial_ || !sound_) return;
  // Tagged as no test: what plays never tells A from B.
  sound_->Play(std::make_shared<const std::vector<uint8_t>>(trial_->image.wav), ImageTag::Other);
}

void CopyWindow::Submit() {
  if (!trial_) return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
  session_->Answer(*trial_, ui.copy->text().toStdString(), seconds);
  trial_.reset();
  if (playback_) playback_->Stop();
  try {
    Save();
  } catch (const std::exception& e) {
    End(e.what());
    return;
  }
  Say(QStringLiteral("Copy entered. %1 of at most %2 trials done.")
          .arg(session_->TrialsDone())
          .arg(session_->MostTrials()));
  Next();
}

void CopyWindow::Save() {
  const std::string folder = QDir(ui.folder->text()).absolutePath().toStdString();
  const std::string csv = session_->TrialsCsv(), json = session_->SummaryJson();
  const OutputFile files[] = {{folder + "/trials.csv", {reinterpret_cast<const uint8_t*>(csv.data()), csv.size()}},
                              {folder + "/summary.json", {reinterpret_cast<const uint8_t*>(json.data()), json.size()}}};
  WriteOutputFiles(files, PipeWithoutReader::kRefuse);
}

void CopyWindow::End(const std::string& stopReason) {
  if (!session_) return;
  trial_.reset();
  if (playback_) playback_->Stop();
  if (!stopReason.empty()) session_->Stop(stopReason);
  try {
    Save();
  } catch (const std::exception& e) {
    Say(QStringLiteral("The results could not be saved: %1").arg(QString::fromUtf8(e.what())));
  }
  Show(ui.trial, Text(present::CopyEndText(session_->State(), session_->TrialsDone())));
  if (session_->TrialsDone() > 0) Show(ui.result, Text(present::CopyResultText(session_->Summary())));
  ui.plot->Show(session_.get(), session_->TrialsDone() > 0);
  ShowPhase();
  ui.start->setFocus();
  Say(ui.trial->text() + QLatin1Char(' ') + ui.result->text().replace(QLatin1Char('\n'), QStringLiteral("; ")));
}

void CopyWindow::closeEvent(QCloseEvent* event) {
  // A test closed half-way keeps its trials, and its files say why it stopped.
  if (session_ && session_->State().kind == copytest::TestState::kRunning) End("the window was closed");
  QWidget::closeEvent(event);
}

}  // namespace pelqor::ui
