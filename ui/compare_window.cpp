#include "ui/compare_window.h"

#include <QDir>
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
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QValidator>
#include <algorithm>
#include <limits>

#include "core/constants.h"
#include "present/blind_texts.h"
#include "present/compare_accessible.h"
#include "present/compare_rows.h"
#include "present/receiver_controls.h"
#include "synth/figures.h"
#include "ui/accessibility.h"
#include "ui/error_box.h"

namespace pelqor::ui {

namespace {

const QColor kDiffers(255, 226, 140);
constexpr int kDiffersRole = Qt::UserRole;

QString Text(const std::string& text) { return QString::fromStdString(text); }
QString Caption(const char* text) { return QString::fromUtf8(text); }
// The file dialog for a question of the session: it starts in the question's folder with the
// proposed name and lists the question's files ("WAV sound (*.wav)"). The session adds the
// extension to a new name typed without one (the dialog's own default suffix would also be added
// to a device or named pipe chosen from the list).
QString AskForFile(QWidget* parent, const present::FileQuestion& question) {
  QFileDialog dialog(parent, Text(question.caption), Text(question.folder),
                     QStringLiteral("%1 (%2)").arg(Text(question.filterName), Text(question.filter)));
  dialog.setAcceptMode(question.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(question.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!question.name.empty()) dialog.selectFile(Text(question.name));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

// Where the file dialogs start before a file is chosen: the user's documents folder, or the home
// folder where there is none.
QString DocumentsFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return !documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath();
}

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
  return QString::fromLocal8Bit(present::SaveFileBytes(QFile::encodeName(path).toStdString(), bytes).c_str());
}

CompareWindow::CompareWindow(Engine& engine, PlaybackControl* playback, QWidget* parent)
    : QWidget(parent, Qt::Window), engine_(engine), playback_(playback) {
  setWindowTitle(QString::fromLatin1(present::caption::kTitle));
  ChooseFile = [this](const present::FileQuestion& question) { return AskForFile(this, question); };
  ChooseSetUpFile = ChooseFile;
  Confirm = [this](const QString& question) {
    return QMessageBox::question(this, kApplicationTitle, question) == QMessageBox::Yes;
  };
  // The session asks through these, which a test may replace.
  const auto chosen = [](const QString& path) {
    return present::ChosenFile{path.toStdString(), QFile::encodeName(path).toStdString()};
  };
  session_.ChooseImageFile = [this, chosen](const present::FileQuestion& question) {
    return chosen(ChooseFile(question));
  };
  session_.ChooseSetUpFile = [this, chosen](const present::FileQuestion& question) {
    return chosen(ChooseSetUpFile(question));
  };
  session_.DocumentsFolder = DocumentsFolder().toStdString();
  session_.Confirm = [this](const std::string& question) { return Confirm(Text(question)); };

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
  ui.playA = new QPushButton(Caption(present::caption::kPlayA), this);
  ui.playB = new QPushButton(Caption(present::caption::kPlayB), this);
  ui.stop = new QPushButton(Caption(present::caption::kStop), this);
  ui.matchLoudness = new QCheckBox(Caption(present::caption::kMatchLoudness), this);
  ui.matchLoudness->setChecked(true);
  ui.playing = new QLabel(Text(session_.Line().playing), this);
  ui.progress = new QProgressBar(this);
  ui.progress->setTextVisible(false);
  ui.time = new QLabel(this);
  ui.time->setMinimumWidth(ui.time->fontMetrics().horizontalAdvance(QStringLiteral("000.0 s / 000.0 s")) + 8);
  for (QWidget* w : {static_cast<QWidget*>(ui.playA), static_cast<QWidget*>(ui.playB), static_cast<QWidget*>(ui.stop),
                     static_cast<QWidget*>(ui.matchLoudness), static_cast<QWidget*>(ui.playing),
                     static_cast<QWidget*>(ui.progress), static_cast<QWidget*>(ui.time)})
    play->addWidget(w);
  layout->addLayout(play);
  ui.noSound = new QLabel(QString::fromLatin1(present::kNoSoundText), this);
  ui.noSound->setVisible(session_.Line().noSound);
  layout->addWidget(ui.noSound);

  // Saving and same noise.
  auto* keep = new QHBoxLayout;
  ui.saveA = new QPushButton(Caption(present::caption::kSaveA), this);
  ui.saveB = new QPushButton(Caption(present::caption::kSaveB), this);
  ui.sameNoise = new QCheckBox(Caption(present::caption::kSameNoise), this);
  ui.sameNoise->setChecked(session_.SameNoise());
  ui.saved = new QLabel(this);
  keep->addWidget(ui.saveA);
  keep->addWidget(ui.saveB);
  keep->addWidget(ui.sameNoise);
  keep->addWidget(ui.saved, 1);
  layout->addLayout(keep);

  // Set-up files: both tests' settings, propagation and seeds.
  auto* setUps = new QHBoxLayout;
  ui.saveSetUp = new QPushButton(Caption(present::caption::kSaveSetUp), this);
  ui.openSetUp = new QPushButton(Caption(present::caption::kOpenSetUp), this);
  ui.setUp = new QLabel(this);
  ui.setUp->setWordWrap(true);
  setUps->addWidget(ui.saveSetUp);
  setUps->addWidget(ui.openSetUp);
  setUps->addWidget(ui.setUp, 1);
  layout->addLayout(setUps);

  // Propagation: how each test's stations reach the receiver.
  auto* propagation = new QGroupBox(Caption(present::caption::kPropagation), this);
  auto* grid = new QGridLayout(propagation);
  grid->addWidget(new QLabel(Caption(present::caption::kStation), propagation), 0, 1);
  grid->addWidget(new QLabel(Caption(present::caption::kQrm), propagation), 0, 2);
  for (int test = 0; test < 2; ++test) {
    grid->addWidget(new QLabel(Caption(present::caption::kTest[test]), propagation), test + 1, 0);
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
  ui.fadingSeed->setValue(static_cast<int>(session_.FadingSeed()));
  grid->addWidget(new QLabel(Caption(present::caption::kSeed), propagation), 0, 3);
  grid->addWidget(ui.fadingSeed, 1, 3);
  grid->setColumnStretch(4, 1);
  grid->setRowStretch(3, 1);  // the rows at the top when the receiver beside is taller

  // Each test's receiver, beside its propagation: it too applies from the test's next run.
  auto* receiver = new QGroupBox(Caption(present::caption::kReceiver), this);
  auto* receivers = new QGridLayout(receiver);
  int column = 1;
  for (const char* heading : present::caption::kReceiverHeadings)
    receivers->addWidget(new QLabel(QString::fromLatin1(heading), receiver), 0, column++);
  for (int test = 0; test < 2; ++test) {
    receivers->addWidget(new QLabel(Caption(present::caption::kTest[test]), receiver), test + 1, 0);
    ui.receiverFilter[test] = new QComboBox(receiver);
    for (const char* choice : kReceiverFilterChoices) ui.receiverFilter[test]->addItem(QString::fromLatin1(choice));
    ui.cwCentre[test] = new QSpinBox(receiver);
    ui.cwCentre[test]->setRange(0, static_cast<int>(kCwHighestEdgeHz));
    ui.cwCentre[test]->setSpecialValueText(Caption(present::caption::kCentreFollowsPitch));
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
  auto* blind = new QGroupBox(Caption(present::caption::kBlindTest), this);
  auto* row = new QHBoxLayout(blind);
  ui.trials = new QSpinBox(blind);
  ui.trials->setRange(kFewestTrials, kMostTrials);
  ui.trials->setValue(kDefaultTrials);
  ui.trials->setSuffix(Caption(present::caption::kTrials));
  ui.start = new QPushButton(Caption(present::caption::kStart), blind);
  ui.playX = new QPushButton(Caption(present::caption::kPlayX), blind);
  ui.xIsA = new QPushButton(Caption(present::caption::kXIsA), blind);
  ui.xIsB = new QPushButton(Caption(present::caption::kXIsB), blind);
  ui.trial = new QLabel(blind);
  ui.result = new QLabel(blind);
  ui.result->setWordWrap(true);
  for (QWidget* w : {static_cast<QWidget*>(ui.trials), static_cast<QWidget*>(ui.start), static_cast<QWidget*>(ui.playX),
                     static_cast<QWidget*>(ui.xIsA), static_cast<QWidget*>(ui.xIsB), static_cast<QWidget*>(ui.trial)})
    row->addWidget(w);
  row->addWidget(ui.result, 1);
  layout->addWidget(blind);

  connect(ui.playA, &QPushButton::clicked, this, [this] {
    session_.Play(true);
    ShowPlayback();
  });
  connect(ui.playB, &QPushButton::clicked, this, [this] {
    session_.Play(false);
    ShowPlayback();
  });
  connect(ui.stop, &QPushButton::clicked, this, [this] {
    session_.StopPressed();
    ShowPlayback();
  });
  connect(ui.matchLoudness, &QCheckBox::toggled, this, [this](bool on) {
    session_.SetMatchLoudness(on);
    ShowRows();
  });
  connect(ui.saveA, &QPushButton::clicked, this, [this] { Save(true); });
  connect(ui.saveB, &QPushButton::clicked, this, [this] { Save(false); });
  connect(ui.saveSetUp, &QPushButton::clicked, this, [this] {
    session_.SaveSetUp();
    ui.setUp->setText(Text(session_.SetUpText()));
  });
  connect(ui.openSetUp, &QPushButton::clicked, this, [this] { OpenSetUp(); });
  connect(ui.sameNoise, &QCheckBox::toggled, this, [this](bool on) { session_.SetSameNoise(on); });
  // A choice applies from the next run of its test, like every setting.
  for (int test = 0; test < 2; ++test) {
    connect(ui.fading[test], &QComboBox::currentIndexChanged, this,
            [this, test](int index) { session_.SetFading(test, false, index); });
    connect(ui.qrmFading[test], &QComboBox::currentIndexChanged, this,
            [this, test](int index) { session_.SetFading(test, true, index); });
  }
  for (int test = 0; test < 2; ++test) {
    connect(ui.receiverFilter[test], &QComboBox::currentIndexChanged, this, [this, test](int index) {
      session_.SetCwFilter(test, index == 1);
      ShowReceiver(test);
    });
    connect(ui.cwCentre[test], &QSpinBox::valueChanged, this, [this, test](int hz) {
      session_.SetCwCentre(test, hz);
      ShowReceiver(test);
    });
    // A width from the list, or typed and confirmed (Enter, or leaving the box); what is left half
    // typed goes back to the width in force.
    const auto takeWidth = [this, test](const QString& text) {
      if (session_.SetCwWidth(test, text.toStdString())) ShowReceiver(test);
    };
    connect(ui.cwWidth[test], &QComboBox::currentIndexChanged, this,
            [this, test, takeWidth] { takeWidth(ui.cwWidth[test]->currentText()); });
    connect(ui.cwWidth[test]->lineEdit(), &QLineEdit::editingFinished, this,
            [this, test, takeWidth] { takeWidth(ui.cwWidth[test]->lineEdit()->text()); });
    // The box holds the focus for its line.
    ui.cwWidth[test]->installEventFilter(new FocusOut(ui.cwWidth[test], [this, test] { ShowReceiver(test); }));
    connect(ui.cwShape[test], &QComboBox::currentIndexChanged, this, [this, test](int index) {
      session_.SetCwShape(test, index == 1 ? CwFilterShape::Soft : CwFilterShape::Sharp);
      ShowReceiver(test);
    });
    connect(ui.agc[test], &QComboBox::currentIndexChanged, this, [this, test](int index) {
      session_.SetAgc(test, static_cast<AgcMode>(index));
      ShowReceiver(test);
    });
  }
  connect(ui.fadingSeed, &QSpinBox::valueChanged, this,
          [this](int seed) { session_.SetFadingSeed(static_cast<uint64_t>(seed)); });
  connect(ui.start, &QPushButton::clicked, this, [this] { StartBlindTest(); });
  connect(ui.playX, &QPushButton::clicked, this, [this] {
    session_.PlayX();
    ShowPlayback();
  });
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
  session_.Refresh();
  ShowRows();
}

void CompareWindow::ShowRows() {
  const std::vector<CompareRow>& settings = session_.SettingRows();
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
  for (int test = 0; test < 2; ++test) ui.cwResponse[test]->Show(session_.CwResponse(test));
  const std::vector<CompareRow>& figures = session_.FigureRows();
  for (int r = 0; r < ui.figures->rowCount(); ++r) SetRow(ui.figures, r, figures[static_cast<size_t>(r)]);
  ui.saveA->setEnabled(session_.CanSave(true));
  ui.saveB->setEnabled(session_.CanSave(false));
}

void CompareWindow::ShowReceiver(int test) {
  const ReceiverChoice& choice = session_.Receiver(test);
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
  ui.cwResponse[test]->Show(session_.CwResponse(test));
}

void CompareWindow::UpdatePlayback() {
  session_.UpdatePlayback();
  ShowPlayback();
}

void CompareWindow::ShowPlayback() {
  const present::PlaybackLine& line = session_.Line();
  ui.noSound->setVisible(line.noSound);
  ui.playing->setText(Text(line.playing));
  switch (line.progress) {
    case present::PlaybackLine::Progress::Empty:
      ui.progress->setRange(0, 1);
      ui.progress->setValue(0);
      break;
    case present::PlaybackLine::Progress::Busy:
      ui.progress->setRange(0, 0);
      break;
    case present::PlaybackLine::Progress::Part:
      ui.progress->setRange(0, 1000);
      ui.progress->setValue(line.permille);
      break;
  }
  ui.time->setText(Text(line.time));
}

void CompareWindow::Save(bool testA) {
  session_.Save(testA);
  ui.saved->setText(Text(session_.SavedText()));
}

void CompareWindow::OpenSetUp() {
  if (session_.OpenSetUp()) {
    // The propagation and same noise as the engine now has them, without their handlers.
    for (int test = 0; test < 2; ++test) {
      const QSignalBlocker quietWanted(ui.fading[test]), quietInterferer(ui.qrmFading[test]);
      ui.fading[test]->setCurrentIndex(session_.FadingIndex(test, false));
      ui.qrmFading[test]->setCurrentIndex(session_.FadingIndex(test, true));
      ShowReceiver(test);
    }
    const QSignalBlocker quietSeed(ui.fadingSeed), quietNoise(ui.sameNoise);
    ui.fadingSeed->setValue(
        static_cast<int>(std::min<uint64_t>(session_.FadingSeed(), std::numeric_limits<int>::max())));
    ui.sameNoise->setChecked(session_.SameNoise());
  }
  ui.setUp->setText(Text(session_.SetUpText()));
}

void CompareWindow::StartBlindTest() {
  session_.BlindSeed = BlindSeed;
  session_.StartBlindTest(ui.trials->value());
  ui.result->setText(Text(session_.ResultText()));
  ShowPlayback();
  ShowBlindState();
  session_.SayPending();
}

void CompareWindow::AnswerX(bool saysA) {
  const bool answering = ui.xIsA->hasFocus() || ui.xIsB->hasFocus() || ui.playX->hasFocus();
  const bool done = session_.AnswerX(saysA);
  ui.result->setText(Text(session_.ResultText()));
  ShowPlayback();
  ShowBlindState();
  if (done && answering) ui.start->setFocus(Qt::OtherFocusReason);  // not lost with the answer buttons
  session_.SayPending();
}

void CompareWindow::ShowBlindState() {
  const BlindControls controls = session_.Controls();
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
  ui.trial->setText(Text(session_.TrialLine()));
}

}  // namespace pelqor::ui
