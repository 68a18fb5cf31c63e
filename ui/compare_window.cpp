#include "ui/compare_window.h"

#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QValidator>
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/constants.h"
#include "core/output_file.h"
#include "present/announcer.h"
#include "present/blind_texts.h"
#include "present/compare_accessible.h"
#include "present/compare_rows.h"
#include "present/receiver_controls.h"
#include "synth/figures.h"
#include "synth/setup_file.h"
#include "ui/accessibility.h"
#include "ui/error_box.h"

namespace pelqor::ui {

namespace {

const QColor kDiffers(255, 226, 140);
constexpr int kDiffersRole = Qt::UserRole;

QString Text(const std::string& text) { return QString::fromStdString(text); }

// A table of rows by setting or figure, columns A and B. A value never wraps: one that is too
// wide is elided, and its tooltip holds the whole text.
QTableWidget* Table(const std::vector<CompareRow>& rows, QWidget* parent) {
  auto* table = new QTableWidget(static_cast<int>(rows.size()), 2, parent);
  table->setHorizontalHeaderLabels({QStringLiteral("A"), QStringLiteral("B")});
  QStringList names;
  for (const CompareRow& row : rows) names << Text(row.name);
  table->setVerticalHeaderLabels(names);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionMode(QAbstractItemView::NoSelection);
  // Tab leaves the table for the next control; the arrows move from cell to cell.
  table->setTabKeyNavigation(false);
  table->setWordWrap(false);
  table->setTextElideMode(Qt::ElideRight);
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  for (int r = 0; r < table->rowCount(); ++r)
    for (int c = 0; c < 2; ++c) table->setItem(r, c, new QTableWidgetItem(QStringLiteral("-")));
  // Tall enough for every row: the window's layout never hides one behind a scroll bar.
  table->resizeRowsToContents();
  table->setMinimumHeight(table->horizontalHeader()->sizeHint().height() + table->verticalHeader()->length() +
                          2 * table->frameWidth());
  return table;
}

void SetRow(QTableWidget* table, int r, const CompareRow& row) {
  for (int t = 0; t < 2; ++t) {
    QTableWidgetItem* item = table->item(r, t);
    item->setText(Text(row.value[t]));
    item->setToolTip(Text(row.value[t]));
  }
}

QString Seconds(double seconds) { return QString::asprintf("%.1f s", seconds); }

// A width typed into its list: what may become a width stands while it is typed, anything else
// is refused as it is typed.
class CwWidthValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& text, int&) const override {
    const std::string typed = text.toStdString();
    if (ReadCwWidth(typed)) return Acceptable;
    return CwWidthMayBecome(typed) ? Intermediate : Invalid;
  }
};

// Calls back when the watched control loses the focus.
class FocusOut : public QObject {
 public:
  FocusOut(QObject* parent, std::function<void()> lost) : QObject(parent), lost_(std::move(lost)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    // After the control has handled the loss itself, which may still set its text.
    if (event->type() == QEvent::FocusOut) QTimer::singleShot(0, this, lost_);
    return false;
  }

 private:
  std::function<void()> lost_;
};

}  // namespace

QString SaveFile(const QString& path, std::span<const uint8_t> bytes) {
  // "-" is standard output to the writer; a file of that name is meant here.
  const QByteArray name = QFile::encodeName(path == QStringLiteral("-") ? QStringLiteral("./-") : path);
  try {
    WriteOutputFile(name.toStdString(), bytes, PipeWithoutReader::kRefuse);
  } catch (const OutputError& e) {
    return QString::fromLocal8Bit(e.reason.c_str());
  }
  return {};
}

CompareWindow::CompareWindow(Engine& engine, PlaybackControl* playback, QWidget* parent)
    : QWidget(parent, Qt::Window), engine_(engine), playback_(playback) {
  setWindowTitle(QStringLiteral("Compare A and B"));
  engine_.SetFiguresWanted(true);
  ChooseFile = [this](const QString& caption) {
    return QFileDialog::getSaveFileName(this, caption, QString(), QStringLiteral("WAV sound (*.wav)"));
  };
  ChooseSetUpFile = [this](const QString& caption, bool save) {
    const QString filter = QStringLiteral("Pelqor set-up (*.json)");
    return save ? QFileDialog::getSaveFileName(this, caption, QString(), filter)
                : QFileDialog::getOpenFileName(this, caption, QString(), filter);
  };
  Confirm = [this](const QString& question) {
    return QMessageBox::question(this, kApplicationTitle, question) == QMessageBox::Yes;
  };

  auto* layout = new QVBoxLayout(this);
  ui.settings = Table(CompareSettings(std::nullopt, std::nullopt), this);
  std::vector<CompareRow> figureRows = CompareFigures(std::nullopt, std::nullopt);
  for (const CompareRow& row : LoudnessRows({})) figureRows.push_back(row);
  ui.figures = Table(figureRows, this);
  // The columns take what their usual values need to show whole (in bold, as a differing row).
  const auto fitColumns = [](QTableWidget* table, const std::vector<std::string>& texts) {
    QFont bold = table->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    int widest = 0;
    for (const std::string& text : texts) widest = std::max(widest, metrics.horizontalAdvance(Text(text)) + 12);
    table->setMinimumWidth(table->verticalHeader()->sizeHint().width() + 2 * widest + 2 * table->frameWidth());
  };
  fitColumns(ui.settings, WideSettingTexts());
  std::vector<std::string> wideFigures = WideFigureTexts();
  wideFigures.emplace_back("-99.9\u00A0LUFS");
  fitColumns(ui.figures, wideFigures);
  auto* tables = new QHBoxLayout;
  tables->addWidget(ui.settings, 1);
  tables->addWidget(ui.figures, 1);
  layout->addLayout(tables, 1);

  // Playback you can see.
  auto* play = new QHBoxLayout;
  ui.playA = new QPushButton(QStringLiteral("Play A"), this);
  ui.playB = new QPushButton(QStringLiteral("Play B"), this);
  ui.stop = new QPushButton(QStringLiteral("Stop"), this);
  ui.matchLoudness = new QCheckBox(QStringLiteral("Match loudness"), this);
  ui.matchLoudness->setChecked(true);
  ui.playing = new QLabel(QStringLiteral("Nothing plays"), this);
  ui.progress = new QProgressBar(this);
  ui.progress->setTextVisible(false);
  ui.time = new QLabel(this);
  ui.time->setMinimumWidth(ui.time->fontMetrics().horizontalAdvance(QStringLiteral("000.0 s / 000.0 s")) + 8);
  for (QWidget* w : {static_cast<QWidget*>(ui.playA), static_cast<QWidget*>(ui.playB), static_cast<QWidget*>(ui.stop),
                     static_cast<QWidget*>(ui.matchLoudness), static_cast<QWidget*>(ui.playing),
                     static_cast<QWidget*>(ui.progress), static_cast<QWidget*>(ui.time)})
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

  // Set-up files: both tests' settings, propagation and seeds.
  auto* setUps = new QHBoxLayout;
  ui.saveSetUp = new QPushButton(QStringLiteral("Save set-up..."), this);
  ui.openSetUp = new QPushButton(QStringLiteral("Open set-up..."), this);
  ui.setUp = new QLabel(this);
  ui.setUp->setWordWrap(true);
  setUps->addWidget(ui.saveSetUp);
  setUps->addWidget(ui.openSetUp);
  setUps->addWidget(ui.setUp, 1);
  layout->addLayout(setUps);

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
  grid->setRowStretch(3, 1);  // the rows at the top when the receiver beside is taller

  // Each test's receiver, beside its propagation: it too applies from the test's next run.
  auto* receiver = new QGroupBox(QStringLiteral("Receiver"), this);
  auto* receivers = new QGridLayout(receiver);
  int column = 1;
  for (const char* heading : {"Filter", "Centre", "Width, Hz", "Shape", "AGC", "Response"})
    receivers->addWidget(new QLabel(QString::fromLatin1(heading), receiver), 0, column++);
  for (int test = 0; test < 2; ++test) {
    receivers->addWidget(new QLabel(test == 0 ? QStringLiteral("Test A") : QStringLiteral("Test B"), receiver),
                         test + 1, 0);
    ui.receiverFilter[test] = new QComboBox(receiver);
    for (const char* choice : kReceiverFilterChoices) ui.receiverFilter[test]->addItem(QString::fromLatin1(choice));
    ui.cwCentre[test] = new QSpinBox(receiver);
    ui.cwCentre[test]->setRange(0, static_cast<int>(kCwHighestEdgeHz));
    ui.cwCentre[test]->setSpecialValueText(QStringLiteral("pitch"));
    ui.cwCentre[test]->setSuffix(QStringLiteral(" Hz"));
    ui.cwWidth[test] = new QComboBox(receiver);
    ui.cwWidth[test]->setEditable(true);
    ui.cwWidth[test]->setInsertPolicy(QComboBox::NoInsert);
    for (int width : kCwWidthChoices) ui.cwWidth[test]->addItem(Text(CwWidthText(width)), width);
    ui.cwWidth[test]->setValidator(new CwWidthValidator(ui.cwWidth[test]));
    ui.cwWidth[test]->setCompleter(nullptr);  // "4" is not to become 400 while it is typed
    ui.cwShape[test] = new QComboBox(receiver);
    for (const char* choice : kCwShapeChoices) ui.cwShape[test]->addItem(QString::fromLatin1(choice));
    ui.agc[test] = new QComboBox(receiver);
    for (const char* choice : kAgcChoices) ui.agc[test]->addItem(QString::fromLatin1(choice));
    ui.cwResponse[test] = new CwResponseView(receiver);
    column = 1;
    for (QWidget* control :
         std::initializer_list<QWidget*>{ui.receiverFilter[test], ui.cwCentre[test], ui.cwWidth[test], ui.cwShape[test],
                                         ui.agc[test], ui.cwResponse[test]})
      receivers->addWidget(control, test + 1, column++);
  }
  auto* besides = new QHBoxLayout;
  besides->addWidget(propagation);
  besides->addWidget(receiver, 1);
  layout->addLayout(besides);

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

  connect(ui.playA, &QPushButton::clicked, this, [this] { PlayAnnounced(true); });
  connect(ui.playB, &QPushButton::clicked, this, [this] { PlayAnnounced(false); });
  connect(ui.stop, &QPushButton::clicked, this, [this] {
    Stop();
    announcer_.Stopped();
  });
  connect(ui.matchLoudness, &QCheckBox::toggled, this, [this] { Refresh(); });
  connect(ui.saveA, &QPushButton::clicked, this, [this] { Save(true); });
  connect(ui.saveB, &QPushButton::clicked, this, [this] { Save(false); });
  connect(ui.saveSetUp, &QPushButton::clicked, this, [this] { SaveSetUp(); });
  connect(ui.openSetUp, &QPushButton::clicked, this, [this] { OpenSetUp(); });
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
  for (int test = 0; test < 2; ++test) {
    ReceiverChoice& choice = engine_.Receivers[static_cast<size_t>(test)];
    connect(ui.receiverFilter[test], &QComboBox::currentIndexChanged, this, [this, test, &choice](int index) {
      choice = WithCwFilter(choice, index == 1);
      ShowReceiver(test);
    });
    connect(ui.cwCentre[test], &QSpinBox::valueChanged, this, [this, test, &choice](int hz) {
      choice.centreHz = hz;
      ShowReceiver(test);
    });
    // A width from the list, or typed and confirmed (Enter, or leaving the box); what is left half
    // typed goes back to the width in force.
    const auto takeWidth = [this, test, &choice](const QString& text) {
      if (const std::optional<int> width = ReadCwWidth(text.toStdString()); width && *width != choice.widthHz) {
        choice.widthHz = *width;
        ShowReceiver(test);
      }
    };
    connect(ui.cwWidth[test], &QComboBox::currentIndexChanged, this,
            [this, test, takeWidth] { takeWidth(ui.cwWidth[test]->currentText()); });
    connect(ui.cwWidth[test]->lineEdit(), &QLineEdit::editingFinished, this,
            [this, test, takeWidth] { takeWidth(ui.cwWidth[test]->lineEdit()->text()); });
    // The box holds the focus for its line.
    ui.cwWidth[test]->installEventFilter(new FocusOut(ui.cwWidth[test], [this, test] { ShowReceiver(test); }));
    connect(ui.cwShape[test], &QComboBox::currentIndexChanged, this, [this, test, &choice](int index) {
      choice.shape = index == 1 ? CwFilterShape::Soft : CwFilterShape::Sharp;
      ShowReceiver(test);
    });
    connect(ui.agc[test], &QComboBox::currentIndexChanged, this, [this, test, &choice](int index) {
      choice.agc = static_cast<AgcMode>(index);
      ShowReceiver(test);
    });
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
  // Every row of both tables in view at the default size.
  resize(QSize(900, 700).expandedTo(minimumSizeHint()));
  MakeCompareWindowAccessible(*this);
  for (int test = 0; test < 2; ++test) ShowReceiver(test);
  Refresh();
  ShowBlindState();
  UpdatePlayback();
}

CompareWindow::~CompareWindow() = default;

bool CompareWindow::RowDiffers(int row) const { return ui.settings->item(row, 0)->data(kDiffersRole).toBool(); }

void CompareWindow::Refresh() {
  const std::optional<CompletedRun>& a = engine_.LastRun(true);
  const std::optional<CompletedRun>& b = engine_.LastRun(false);
  const std::vector<CompareRow> settings = CompareSettings(a, b);
  for (int r = 0; r < ui.settings->rowCount(); ++r) {
    const CompareRow& row = settings[static_cast<size_t>(r)];
    SetRow(ui.settings, r, row);
    for (int t = 0; t < 2; ++t) {
      QTableWidgetItem* item = ui.settings->item(r, t);
      item->setData(kDiffersRole, row.differs);
      item->setBackground(row.differs ? QBrush(kDiffers) : QBrush());
      QFont font = item->font();
      font.setBold(row.differs);
      item->setFont(font);
      // Said in words too, not by the colour alone.
      item->setData(Qt::AccessibleTextRole, Text(present::CompareCellName(row.value[t], row.differs)));
      item->setData(Qt::AccessibleDescriptionRole, Text(present::CompareCellDescription(row.name, row.differs)));
    }
  }
  // The pictures follow the pitch RUN would key with now.
  for (int test = 0; test < 2; ++test)
    ui.cwResponse[test]->Show(CwResponseFor(engine_.Receivers[static_cast<size_t>(test)],
                                            WantedPitchHeard(engine_.PendingSettings(test == 0).pitch)));
  MatchImages();
  std::vector<CompareRow> figures = CompareFigures(a, b);
  for (const CompareRow& row : LoudnessRows(match_)) figures.push_back(row);
  for (int r = 0; r < ui.figures->rowCount(); ++r) SetRow(ui.figures, r, figures[static_cast<size_t>(r)]);
  ui.saveA->setEnabled(a.has_value());
  ui.saveB->setEnabled(b.has_value());
}

void CompareWindow::ShowReceiver(int test) {
  const ReceiverChoice& choice = engine_.Receivers[static_cast<size_t>(test)];
  {
    const QSignalBlocker quietFilter(ui.receiverFilter[test]), quietCentre(ui.cwCentre[test]),
        quietWidth(ui.cwWidth[test]), quietShape(ui.cwShape[test]), quietAgc(ui.agc[test]);
    ui.receiverFilter[test]->setCurrentIndex(choice.cwFilter ? 1 : 0);
    ui.cwCentre[test]->setValue(choice.centreHz);
    const int listed = ui.cwWidth[test]->findData(choice.widthHz);
    ui.cwWidth[test]->setCurrentIndex(listed);
    if (listed < 0) ui.cwWidth[test]->setEditText(Text(CwWidthText(choice.widthHz)));
    ui.cwShape[test]->setCurrentIndex(choice.shape == CwFilterShape::Soft ? 1 : 0);
    ui.agc[test]->setCurrentIndex(static_cast<int>(choice.agc));
  }
  const ReceiverControlStates states = ReceiverControlsFor(choice);
  ui.cwCentre[test]->setEnabled(states.centre);
  ui.cwWidth[test]->setEnabled(states.width);
  ui.cwShape[test]->setEnabled(states.shape);
  ui.agc[test]->setEnabled(states.agc);
  // A centre of 0 follows the pitch RUN would key with now.
  ui.cwResponse[test]->Show(CwResponseFor(choice, WantedPitchHeard(engine_.PendingSettings(test == 0).pitch)));
}

void CompareWindow::MatchImages() {
  std::optional<Loudness> loudness[2];
  for (int t = 0; t < 2; ++t) {
    const std::optional<CompletedRun>& run = engine_.LastRun(t == 0);
    if (!run || !run->image) continue;
    if (measured_[t].image != run->image) measured_[t] = {run->image, MeasureImageLoudness(*run->image)};
    loudness[t] = measured_[t].loudness;
  }
  match_ = MatchLoudness(loudness[0], loudness[1], ui.matchLoudness->isChecked());
}

void CompareWindow::UpdatePlayback() {
  // What plays is bytes of its own, never a buffer that a run may be writing.
  const SoundPlaying playing = playback_ ? playback_->PlayingSound() : SoundPlaying{};
  if (playback_ != nullptr) ui.noSound->setVisible(!playback_->SoundAvailable());
  announcer_.Tick();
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
  // The last completed run's image, whatever a failed run left in the buffer; at the matched
  // loudness when matching is on.
  const std::optional<CompletedRun>& run = engine_.LastRun(testA);
  if (match_.matched && run && run->image) {
    engine_.PlayImage(ImageToPlay(run->image, match_.gain[testA ? 0 : 1]), testA ? ImageTag::A : ImageTag::B);
  } else {
    engine_.PlayLastRun(testA);
  }
  UpdatePlayback();
}

void CompareWindow::PlayAnnounced(bool testA) {
  Play(testA);
  if (playback_ == nullptr || !engine_.LastRun(testA)) return;
  announcer_.PlayStarted(testA ? present::Playing::A : present::Playing::B);
}

void CompareWindow::PlayX() {
  if (!test_ || test_->Done()) return;
  Play(test_->XIsA());
  xPlaying_ = true;
  UpdatePlayback();
  if (playback_ == nullptr) return;
  announcer_.PlayStarted(present::Playing::X);
}

void CompareWindow::Stop() {
  if (playback_ != nullptr) playback_->Stop();
  xPlaying_ = false;
  announcer_.Forget();
  UpdatePlayback();
}

void CompareWindow::Save(bool testA) {
  const std::optional<CompletedRun>& run = engine_.LastRun(testA);
  if (!run || !run->image) return;
  const ImageBytes image = run->image;  // the last completed run's image when Save was pressed
  const QString path = ChooseFile(testA ? QStringLiteral("Save A") : QStringLiteral("Save B"));
  if (path.isEmpty()) return;
  const QString error = SaveFile(path, *image);
  ui.saved->setText(error.isEmpty() ? QStringLiteral("Saved %1 as %2").arg(testA ? 'A' : 'B').arg(path)
                                    : QStringLiteral("Could not save %1: %2").arg(path, error));
}

void CompareWindow::SaveSetUp() {
  const QString path = ChooseSetUpFile(QStringLiteral("Save set-up"), true);
  if (path.isEmpty()) return;
  // Each test as it last ran, or as RUN would run it now when it has not run yet.
  SetUp setUp;
  setUp.selectedA = engine_.SelectedTestA();
  for (int t = 0; t < 2; ++t) {
    const auto& run = engine_.LastRun(t == 0);
    setUp.tests[static_cast<size_t>(t)] = run ? run->settings : engine_.PendingSettings(t == 0);
  }
  const std::string text = SetUpJson(setUp);
  // Through the same writer as the images: complete or absent, a device or pipe kept what it is.
  const QString error = SaveFile(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  ui.setUp->setText(error.isEmpty() ? QStringLiteral("Saved the set-up as %1").arg(path)
                                    : QStringLiteral("Could not save %1: %2").arg(path, error));
}

void CompareWindow::OpenSetUp() {
  const QString path = ChooseSetUpFile(QStringLiteral("Open set-up"), false);
  if (path.isEmpty()) return;
  SetUp setUp;
  try {
    setUp = ReadSetUpFile(QFile::encodeName(path).toStdString());
  } catch (const SetUpError& e) {
    ui.setUp->setText(QString::fromStdString(e.what()));  // nothing was changed
    return;
  }
  const std::vector<std::string> differing = engine_.OpenSetUp(setUp);
  // The propagation and same noise as the engine now has them, without their handlers.
  for (int test = 0; test < 2; ++test) {
    const auto index = [](const PropagationPreset* preset) {
      const auto presets = PropagationPresets();
      for (size_t i = 0; i < presets.size(); ++i)
        if (preset == &presets[i] || (preset == nullptr && presets[i].paths == 0)) return static_cast<int>(i);
      return 0;
    };
    const QSignalBlocker quietWanted(ui.fading[test]), quietInterferer(ui.qrmFading[test]);
    ui.fading[test]->setCurrentIndex(index(engine_.Channels[static_cast<size_t>(test)].wanted));
    ui.qrmFading[test]->setCurrentIndex(index(engine_.Channels[static_cast<size_t>(test)].interferer));
    ShowReceiver(test);
  }
  {
    const QSignalBlocker quietSeed(ui.fadingSeed), quietNoise(ui.sameNoise);
    ui.fadingSeed->setValue(static_cast<int>(std::min<uint64_t>(engine_.FadingSeed, std::numeric_limits<int>::max())));
    ui.sameNoise->setChecked(engine_.SameNoise());
  }
  const QChar selected = setUp.selectedA ? 'A' : 'B', other = setUp.selectedA ? 'B' : 'A';
  QString text = QStringLiteral("Opened %1: test %2 selected; RUN %2 runs it.").arg(path).arg(selected);
  if (engine_.FadingSeed > static_cast<uint64_t>(std::numeric_limits<int>::max()))
    text += QStringLiteral(" The fading seed is %1, beyond what the seed box shows.").arg(engine_.FadingSeed);
  if (!differing.empty()) {
    QStringList keys;
    for (const std::string& key : differing) keys << QString::fromStdString(key);
    text += QStringLiteral(
                " Test %1 differs in %2, which the panel holds once for both tests: set them by hand "
                "before RUN %1.")
                .arg(other)
                .arg(keys.join(QStringLiteral(", ")));
  }
  ui.setUp->setText(text);
}

void CompareWindow::StartBlindTest() {
  const auto& a = engine_.LastRun(true);
  const auto& b = engine_.LastRun(false);
  if (!a || !b) {
    ui.result->setText(QString::fromLatin1(kRunBothFirst));
    Say(QString::fromLatin1(kRunBothFirst));
    return;
  }
  const std::string question = GiveAwayQuestion(GiveAways(a->settings, b->settings, match_));
  if (!question.empty() && !Confirm(Text(question))) return;
  Stop();
  test_.emplace(ui.trials->value(), BlindSeed);
  ui.result->clear();
  ShowBlindState();
  Say(Text(present::BlindStartedAnnouncement(TrialText(*test_))));
}

void CompareWindow::AnswerX(bool saysA) {
  if (!test_ || test_->Done()) return;
  test_->Answer(saysA);
  const bool answering = ui.xIsA->hasFocus() || ui.xIsB->hasFocus() || ui.playX->hasFocus();
  if (test_->Done()) {
    Stop();
    ui.result->setText(Text(BlindResult(*test_)));
  }
  ShowBlindState();
  if (!test_->Done()) {
    Say(Text(present::AnsweredAnnouncement(TrialText(*test_))));
    return;
  }
  if (answering) ui.start->setFocus(Qt::OtherFocusReason);  // not lost with the answer buttons
  Say(Text(present::VerdictAnnouncement(BlindResult(*test_))));
}

void CompareWindow::ShowBlindState() {
  const BlindControls controls = BlindControlsFor(test_ ? &*test_ : nullptr);
  // Those that come on first, so that the focus leaving a control that goes off finds them (from
  // Start to Play X).
  const std::pair<QWidget*, bool> states[] = {{ui.trials, controls.trials},
                                              {ui.start, controls.start},
                                              {ui.playX, controls.playX},
                                              {ui.xIsA, controls.answer},
                                              {ui.xIsB, controls.answer}};
  for (bool on : {true, false})
    for (const auto& [control, enabled] : states)
      if (enabled == on) control->setEnabled(enabled);
  // No feedback until the end: only which trial this is.
  ui.trial->setText(test_ ? Text(TrialText(*test_)) : QString());
}

}  // namespace pelqor::ui
