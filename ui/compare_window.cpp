#include "ui/compare_window.h"

#include <QDateTime>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QSaveFile>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "core/constants.h"
#include "ui/error_box.h"

namespace pelqor::ui {

namespace {

const QColor kDiffers(255, 226, 140);
constexpr int kDiffersRole = Qt::UserRole;

QString Decibels(double value, const char* unit = "dB") {
  if (std::isnan(value)) return QStringLiteral("-");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("no noise") : QStringLiteral("no signal");
  return QString::asprintf("%.1f %s", value, unit);
}

struct FigureRow {
  const char* name;
  QString (*text)(const RunFigures&);
};

const FigureRow kFigureRows[] = {
    {"SNR in 500 Hz", [](const RunFigures& f) { return Decibels(f.snr500Db); }},
    {"SNR in 2.5 kHz", [](const RunFigures& f) { return Decibels(f.snr2500Db); }},
    {"SNR 10 % .. 90 %",
     [](const RunFigures& f) {
       return Decibels(f.snr500Low10Db) + QStringLiteral(" .. ") + Decibels(f.snr500High90Db);
     }},
    {"SNR in the receiver's bandwidth", [](const RunFigures& f) { return Decibels(f.snrFilterDb); }},
    {"Noise bandwidth",
     [](const RunFigures& f) {
       return std::isfinite(f.noiseBandwidthHz) ? QString::asprintf("%.0f Hz", f.noiseBandwidthHz)
                                                : QStringLiteral("-");
     }},
    {"QRM level", [](const RunFigures& f) { return f.qrm ? Decibels(f.qrmLevelDb) : QStringLiteral("off"); }},
    {"QRM offset",
     [](const RunFigures& f) { return f.qrm ? QString::asprintf("%+d Hz", f.qrmOffsetHz) : QStringLiteral("off"); }},
    {"Crashes", [](const RunFigures& f) { return QString::asprintf("%.0f /s", f.crashesPerSecond); }},
    {"Crash peak",
     [](const RunFigures& f) {
       return f.crashes == 0 ? QStringLiteral("none")
                             : QString::asprintf("%d (%.1f dBFS)", f.crashPeak, f.crashPeakDbfs);
     }},
    {"Peak level",
     [](const RunFigures& f) {
       return f.imagePeak == 0 ? QStringLiteral("silent")
                               : QString::asprintf("%.1f dBFS (%d)", f.imagePeakDbfs, f.imagePeak);
     }},
    {"Wrapped samples", [](const RunFigures& f) { return QString::number(f.wrappedSamples); }},
};

QTableWidget* Table(const QStringList& rows, QWidget* parent) {
  auto* table = new QTableWidget(static_cast<int>(rows.size()), 2, parent);
  table->setHorizontalHeaderLabels({QStringLiteral("A"), QStringLiteral("B")});
  table->setVerticalHeaderLabels(rows);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionMode(QAbstractItemView::NoSelection);
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  for (int r = 0; r < table->rowCount(); ++r)
    for (int c = 0; c < 2; ++c) table->setItem(r, c, new QTableWidgetItem(QStringLiteral("-")));
  return table;
}

QString Seconds(double seconds) { return QString::asprintf("%.1f s", seconds); }

}  // namespace

QString SaveImage(const QString& path, std::span<const uint8_t> bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  if (file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) !=
      static_cast<qint64>(bytes.size())) {
    file.cancelWriting();
    return file.errorString();
  }
  if (!file.commit()) return file.errorString();
  return {};
}

CompareWindow::CompareWindow(Engine& engine, PlaybackControl* playback, QWidget* parent)
    : QWidget(parent, Qt::Window), engine_(engine), playback_(playback) {
  setWindowTitle(QStringLiteral("Compare A and B"));
  engine_.SetFiguresWanted(true);
  ChooseFile = [this](const QString& caption) {
    return QFileDialog::getSaveFileName(this, caption, QString(), QStringLiteral("WAV sound (*.wav)"));
  };
  Confirm = [this](const QString& question) {
    return QMessageBox::question(this, kApplicationTitle, question) == QMessageBox::Yes;
  };

  auto* layout = new QVBoxLayout(this);
  QStringList settingNames;
  for (const SettingRow& row : SettingRows(RunSettings{})) settingNames << QString::fromStdString(row.name);
  settingNames << QStringLiteral("Time of the run");
  ui.settings = Table(settingNames, this);
  QStringList figureNames;
  for (const FigureRow& row : kFigureRows) figureNames << QString::fromLatin1(row.name);
  ui.figures = Table(figureNames, this);
  auto* tables = new QHBoxLayout;
  tables->addWidget(ui.settings, 1);
  tables->addWidget(ui.figures, 1);
  layout->addLayout(tables, 1);

  // Playback you can see.
  auto* play = new QHBoxLayout;
  ui.playA = new QPushButton(QStringLiteral("Play A"), this);
  ui.playB = new QPushButton(QStringLiteral("Play B"), this);
  ui.stop = new QPushButton(QStringLiteral("Stop"), this);
  ui.playing = new QLabel(QStringLiteral("Nothing plays"), this);
  ui.progress = new QProgressBar(this);
  ui.progress->setTextVisible(false);
  ui.time = new QLabel(this);
  ui.time->setMinimumWidth(ui.time->fontMetrics().horizontalAdvance(QStringLiteral("000.0 s / 000.0 s")) + 8);
  for (QWidget* w :
       {static_cast<QWidget*>(ui.playA), static_cast<QWidget*>(ui.playB), static_cast<QWidget*>(ui.stop),
        static_cast<QWidget*>(ui.playing), static_cast<QWidget*>(ui.progress), static_cast<QWidget*>(ui.time)})
    play->addWidget(w);
  layout->addLayout(play);
  ui.noSound = new QLabel(QStringLiteral("No sound output is available: nothing can be heard."), this);
  ui.noSound->setVisible(playback_ == nullptr || !playback_->SoundAvailable());
  layout->addWidget(ui.noSound);

  // Saving and same noise.
  auto* keep = new QHBoxLayout;
  ui.saveA = new QPushButton(QStringLiteral("Save A..."), this);
  ui.saveB = new QPushButton(QStringLiteral("Save B..."), this);
  ui.sameNoise = new QCheckBox(QStringLiteral("Same noise for A and B"), this);
  ui.sameNoise->setChecked(engine_.SameNoise());
  ui.saved = new QLabel(this);
  keep->addWidget(ui.saveA);
  keep->addWidget(ui.saveB);
  keep->addWidget(ui.sameNoise);
  keep->addWidget(ui.saved, 1);
  layout->addLayout(keep);

  // Propagation: how each test's stations reach the receiver.
  auto* propagation = new QGroupBox(QStringLiteral("Propagation"), this);
  auto* grid = new QGridLayout(propagation);
  grid->addWidget(new QLabel(QStringLiteral("Station"), propagation), 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("QRM"), propagation), 0, 2);
  for (int test = 0; test < 2; ++test) {
    grid->addWidget(new QLabel(test == 0 ? QStringLiteral("Test A") : QStringLiteral("Test B"), propagation), test + 1,
                    0);
    for (QComboBox** choice : {&ui.fading[test], &ui.qrmFading[test]}) {
      *choice = new QComboBox(propagation);
      for (const PropagationPreset& preset : PropagationPresets()) {
        (*choice)->addItem(QString::fromLatin1(preset.name.data(), static_cast<qsizetype>(preset.name.size())));
        (*choice)->setItemData((*choice)->count() - 1,
                               QString::fromLatin1(preset.sound.data(), static_cast<qsizetype>(preset.sound.size())),
                               Qt::ToolTipRole);
      }
      grid->addWidget(*choice, test + 1, choice == &ui.fading[test] ? 1 : 2);
    }
  }
  ui.fadingSeed = new QSpinBox(propagation);
  ui.fadingSeed->setRange(0, std::numeric_limits<int>::max());
  ui.fadingSeed->setValue(static_cast<int>(engine_.FadingSeed));
  grid->addWidget(new QLabel(QStringLiteral("Seed"), propagation), 0, 3);
  grid->addWidget(ui.fadingSeed, 1, 3);
  grid->setColumnStretch(4, 1);
  layout->addWidget(propagation);

  // The blind test.
  auto* blind = new QGroupBox(QStringLiteral("Blind test (ABX)"), this);
  auto* row = new QHBoxLayout(blind);
  ui.trials = new QSpinBox(blind);
  ui.trials->setRange(kFewestTrials, kMostTrials);
  ui.trials->setValue(kDefaultTrials);
  ui.trials->setSuffix(QStringLiteral(" trials"));
  ui.start = new QPushButton(QStringLiteral("Start"), blind);
  ui.playX = new QPushButton(QStringLiteral("Play X"), blind);
  ui.xIsA = new QPushButton(QStringLiteral("X is A"), blind);
  ui.xIsB = new QPushButton(QStringLiteral("X is B"), blind);
  ui.trial = new QLabel(blind);
  ui.result = new QLabel(blind);
  ui.result->setWordWrap(true);
  for (QWidget* w : {static_cast<QWidget*>(ui.trials), static_cast<QWidget*>(ui.start), static_cast<QWidget*>(ui.playX),
                     static_cast<QWidget*>(ui.xIsA), static_cast<QWidget*>(ui.xIsB), static_cast<QWidget*>(ui.trial)})
    row->addWidget(w);
  row->addWidget(ui.result, 1);
  layout->addWidget(blind);

  connect(ui.playA, &QPushButton::clicked, this, [this] { Play(true); });
  connect(ui.playB, &QPushButton::clicked, this, [this] { Play(false); });
  connect(ui.stop, &QPushButton::clicked, this, [this] { Stop(); });
  connect(ui.saveA, &QPushButton::clicked, this, [this] { Save(true); });
  connect(ui.saveB, &QPushButton::clicked, this, [this] { Save(false); });
  connect(ui.sameNoise, &QCheckBox::toggled, this, [this](bool on) { engine_.SetSameNoise(on); });
  // A choice applies from the next run of its test, like every setting.
  for (int test = 0; test < 2; ++test) {
    const auto preset = [](int index) {
      const PropagationPreset& chosen = PropagationPresets()[static_cast<size_t>(index)];
      return chosen.paths == 0 ? nullptr : &chosen;
    };
    connect(ui.fading[test], &QComboBox::currentIndexChanged, this,
            [this, test, preset](int index) { engine_.Channels[test].wanted = preset(index); });
    connect(ui.qrmFading[test], &QComboBox::currentIndexChanged, this,
            [this, test, preset](int index) { engine_.Channels[test].interferer = preset(index); });
  }
  connect(ui.fadingSeed, &QSpinBox::valueChanged, this,
          [this](int seed) { engine_.FadingSeed = static_cast<uint64_t>(seed); });
  connect(ui.start, &QPushButton::clicked, this, [this] { StartBlindTest(); });
  connect(ui.playX, &QPushButton::clicked, this, [this] { PlayX(); });
  connect(ui.xIsA, &QPushButton::clicked, this, [this] { AnswerX(true); });
  connect(ui.xIsB, &QPushButton::clicked, this, [this] { AnswerX(false); });
  connect(&timer_, &QTimer::timeout, this, [this] { UpdatePlayback(); });
  timer_.start(100);
  runCompleted_ = engine_.RunCompleted.Connect([this](bool) { Refresh(); });
  resize(900, 700);
  Refresh();
  ShowBlindState();
  UpdatePlayback();
}

CompareWindow::~CompareWindow() = default;

bool CompareWindow::RowDiffers(int row) const { return ui.settings->item(row, 0)->data(kDiffersRole).toBool(); }

void CompareWindow::Refresh() {
  const std::optional<CompletedRun>* runs[2] = {&engine_.LastRun(true), &engine_.LastRun(false)};
  std::vector<SettingRow> rows[2];
  for (int t = 0; t < 2; ++t) {
    if (*runs[t]) rows[t] = SettingRows((*runs[t])->settings);
  }
  const int settingCount = ui.settings->rowCount() - 1;
  for (int r = 0; r < settingCount; ++r) {
    const bool differs = !rows[0].empty() && !rows[1].empty() && rows[0][r].value != rows[1][r].value;
    for (int t = 0; t < 2; ++t) {
      QTableWidgetItem* item = ui.settings->item(r, t);
      item->setText(rows[t].empty() ? QStringLiteral("not run yet") : QString::fromStdString(rows[t][r].value));
      item->setData(kDiffersRole, differs);
      item->setBackground(differs ? QBrush(kDiffers) : QBrush());
      QFont font = item->font();
      font.setBold(differs);
      item->setFont(font);
    }
  }
  for (int t = 0; t < 2; ++t) {
    const auto& run = *runs[t];
    QString when = QStringLiteral("-");
    if (run) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(run->settings.time.time_since_epoch());
      when = QDateTime::fromSecsSinceEpoch(seconds.count()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    ui.settings->item(settingCount, t)->setText(when);
    for (int r = 0; r < ui.figures->rowCount(); ++r) {
      QString text = QStringLiteral("-");
      if (run && run->figures) text = kFigureRows[r].text(*run->figures);
      if (run && !run->figures) text = QStringLiteral("run again to measure");
      ui.figures->item(r, t)->setText(text);
    }
  }
  ui.saveA->setEnabled(runs[0]->has_value());
  ui.saveB->setEnabled(runs[1]->has_value());
}

void CompareWindow::UpdatePlayback() {
  // What plays is bytes of its own, never a buffer that a run may be writing.
  const SoundPlaying playing = playback_ ? playback_->PlayingSound() : SoundPlaying{};
  if (playback_ != nullptr) ui.noSound->setVisible(!playback_->SoundAvailable());
  if (playing.image == nullptr) {
    xPlaying_ = false;
    ui.playing->setText(QStringLiteral("Nothing plays"));
    ui.progress->setRange(0, 1);
    ui.progress->setValue(0);
    ui.time->clear();
    return;
  }
  const double elapsed = static_cast<double>(playback_->ElapsedMicroseconds()) / 1e6;
  if (xPlaying_) {
    // Nothing may give X away: no name and no length.
    ui.playing->setText(QStringLiteral("Playing X"));
    ui.progress->setRange(0, 0);
    ui.time->setText(Seconds(elapsed));
    return;
  }
  const size_t header = 2 * kFirstDataWord;
  const size_t bytes = playing.image->size();
  const double total = static_cast<double>(bytes > header ? bytes - header : 0) / (2.0 * kSampleRate);
  ui.playing->setText(playing.tag == ImageTag::A ? QStringLiteral("Playing A") : QStringLiteral("Playing B"));
  ui.progress->setRange(0, 1000);
  ui.progress->setValue(total > 0 ? static_cast<int>(std::min(1.0, elapsed / total) * 1000) : 0);
  ui.time->setText(Seconds(elapsed) + QStringLiteral(" / ") + Seconds(total));
}

void CompareWindow::Play(bool testA) {
  xPlaying_ = false;
  engine_.PlayLastRun(testA);  // the last completed run's image, whatever a failed run left in the buffer
  UpdatePlayback();
}

void CompareWindow::PlayX() {
  if (!test_ || test_->Done()) return;
  Play(test_->XIsA());
  xPlaying_ = true;
  UpdatePlayback();
}

void CompareWindow::Stop() {
  if (playback_ != nullptr) playback_->Stop();
  xPlaying_ = false;
  UpdatePlayback();
}

void CompareWindow::Save(bool testA) {
  const std::optional<CompletedRun>& run = engine_.LastRun(testA);
  if (!run || !run->image) return;
  const ImageBytes image = run->image;  // the last completed run's image when Save was pressed
  const QString path = ChooseFile(testA ? QStringLiteral("Save A") : QStringLiteral("Save B"));
  if (path.isEmpty()) return;
  const QString error = SaveImage(path, *image);
  ui.saved->setText(error.isEmpty() ? QStringLiteral("Saved %1 as %2").arg(testA ? 'A' : 'B').arg(path)
                                    : QStringLiteral("Could not save %1: %2").arg(path, error));
}

void CompareWindow::StartBlindTest() {
  const auto& a = engine_.LastRun(true);
  const auto& b = engine_.LastRun(false);
  if (!a || !b) {
    ui.result->setText(QStringLiteral("Run A and B first."));
    return;
  }
  QStringList givesAway;
  // Test A always declares 50 ms more than it wrote; the signal's own length is what counts.
  if (a->settings.lastPosition != b->settings.lastPosition) givesAway << QStringLiteral("length");
  if (a->settings.text != b->settings.text) givesAway << QStringLiteral("text");
  if (a->settings.speed != b->settings.speed) givesAway << QStringLiteral("speed");
  if (!givesAway.isEmpty() &&
      !Confirm(QStringLiteral("A and B differ in %1, which may give the answer away. Start the blind test anyway?")
                   .arg(givesAway.join(QStringLiteral(", "))))) {
    return;
  }
  Stop();
  test_.emplace(ui.trials->value(), BlindSeed);
  ui.result->clear();
  ShowBlindState();
}

void CompareWindow::AnswerX(bool saysA) {
  if (!test_ || test_->Done()) return;
  test_->Answer(saysA);
  if (test_->Done()) {
    Stop();
    ui.result->setText(QStringLiteral("%1 of %2 correct, %3: %4")
                           .arg(test_->Correct())
                           .arg(test_->Trials())
                           .arg(QString::fromStdString(PValuePhrase(test_->PValue())))
                           .arg(QString::fromStdString(test_->Verdict())));
  }
  ShowBlindState();
}

void CompareWindow::ShowBlindState() {
  const bool running = test_ && !test_->Done();
  ui.trials->setEnabled(!running);
  ui.start->setEnabled(!running);
  ui.playX->setEnabled(running);
  ui.xIsA->setEnabled(running);
  ui.xIsB->setEnabled(running);
  // No feedback until the end: only which trial this is.
  ui.trial->setText(running ? QStringLiteral("Trial %1 of %2").arg(test_->Trial() + 1).arg(test_->Trials())
                            : QString());
}

}  // namespace pelqor::ui
