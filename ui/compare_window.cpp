/*
 * Builds the comparison window and keeps it in step with session_, which holds what is shown.
 * MakeControls creates the controls from tables in present and files them by name in named_; Bind
 * then connects their signals to Do, which packs the user's input, lets present::Act change the
 * session and hands the outcome to present::ShowAfter together with this window. The Show methods
 * carry session state back into the controls, with signals blocked where a change would otherwise
 * count as user input. A timer follows playback, and a completed run refreshes the rows.
 */
#include "ui/compare_window.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTabBar>
#include <QVBoxLayout>
#include <QValidator>
#include <algorithm>
#include <limits>

#include "core/constants.h"
#include "present/band_controls.h"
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
// ShowRows stores under this role whether a setting differs; RowDiffers reads it back.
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
  // Saving accepts a name that does not exist yet; opening takes an existing file.
  dialog.setFileMode(question.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!question.name.empty()) dialog.selectFile(Text(question.name));
  // A cancelled dialog and one without a file both give an empty path, which is how the session's
  // hooks learn that nothing was chosen.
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
  // Rows a line and a little high (below the style's item height): every setting's row fits a
  // laptop's screen at the default size.
  table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // The minimum is lowered along with the default, or the style's own minimum could keep the rows
  // taller. With a font 16 pixels high the rows become 22.
  table->verticalHeader()->setMinimumSectionSize(table->fontMetrics().height() + 6);
  table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
  // Gives both cells of a row an item. SetRow, ShowRows and RowDiffers use the items without a
  // null check and depend on this.
  for (int r = 0; r < table->rowCount(); ++r)
    for (int c = 0; c < 2; ++c) table->setItem(r, c, new QTableWidgetItem(QStringLiteral("-")));
  // As tall as its rows where the screen has room: a smaller window shows some and scrolls.
  table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  // Room for the header and four rows: a header of 24, rows of 22 and a frame of 1 give 24 + 88 +
  // 2 = 114 pixels.
  table->setMinimumHeight(table->horizontalHeader()->sizeHint().height() + 4 * table->rowHeight(0) +
                          2 * table->frameWidth());
  return table;
}

// Writes the A and B values of one row into the items already there, so their font, background and
// other roles stay as they are.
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
  // An intermediate text may stand in the line, but QLineEdit does not send editingFinished for
  // it, so it does not reach Do. The FocusOut watch installed in Bind then puts the session's
  // width back.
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
  // Only watches: returning false lets the control have the event as usual. The delayed call has
  // this object as its context, so it is dropped if the watcher is destroyed first.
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
  // The default answers open real dialogs. ChooseSetUpFile gets its own copy, so replacing
  // ChooseFile later leaves the question for set-up files as it was.
  ChooseFile = [this](const present::FileQuestion& question) { return AskForFile(this, question); };
  ChooseSetUpFile = ChooseFile;
  Confirm = [this](const QString& question) {
    return QMessageBox::question(this, kApplicationTitle, question) == QMessageBox::Yes;
  };
  // The session asks through these, which a test may replace.
  const auto chosen = [](const QString& path) {
    return present::ChosenFile{path.toStdString(), QFile::encodeName(path).toStdString()};
  };
  // The hooks read the window's members when a question comes up, not now, so a function put in
  // their place after construction is the one that gets called.
  session_.ChooseImageFile = [this, chosen](const present::FileQuestion& question) {
    return chosen(ChooseFile(question));
  };
  session_.ChooseSetUpFile = [this, chosen](const present::FileQuestion& question) {
    return chosen(ChooseSetUpFile(question));
  };
  session_.DocumentsFolder = DocumentsFolder().toStdString();
  session_.Confirm = [this](const std::string& question) { return Confirm(Text(question)); };

  // The order counts: Bind looks up controls that MakeControls files in named_, and the starting
  // values set in MakeControls reach no handler because nothing is connected yet.
  MakeControls();
  Bind();
  connect(&timer_, &QTimer::timeout, this, [this] { UpdatePlayback(); });
  // Ten times a second, which is why UpdatePlayback avoids rewriting what has not changed.
  timer_.start(100);
  runCompleted_ = engine_.RunCompleted.Connect([this](bool) { Refresh(); });
  resize(FullSize());
  MakeCompareWindowAccessible(*this);
  ShowSetUp();
  ShowStations();
  Refresh();
  UpdatePlayback();
}

CompareWindow::~CompareWindow() = default;

// Null for an unknown name. Most callers use the result unchecked, so a name in the tables of
// bindings, labels and states must be that of a cell in CompareCells, or "Pages".
QWidget* CompareWindow::Named(std::string_view name) const {
  const auto found = named_.find(name);
  return found == named_.end() ? nullptr : found->second;
}

// Works from the outside in: pages and strip, then the boxes in their columns, then the cells in
// their box's grid. Last come the typed pointers in ui, which are looked up by name and so need
// the cells to exist.
void CompareWindow::MakeControls() {
  using present::CompareKind;
  auto* layout = new QVBoxLayout(this);
  ui.pages = new QTabWidget(this);
  // The keyboard goes to its row of tabs (Ctrl+Tab, or a page's Alt key), which tells the pages.
  ui.pages->setFocusPolicy(Qt::NoFocus);
  ui.pages->tabBar()->setFocusPolicy(Qt::StrongFocus);
  named_["Pages"] = ui.pages->tabBar();
  // Every page and the strip under them: its boxes one under the other, and what is left over
  // under the last unless a box takes it.
  std::map<present::ComparePage, QVBoxLayout*> columns;
  for (present::ComparePage page : present::kComparePages) {
    auto* widget = new QWidget(ui.pages);
    columns[page] = new QVBoxLayout(widget);
    ui.pages->addTab(widget, Text(std::string(present::PageCaption(page))));
  }
  layout->addWidget(ui.pages, 1);
  columns[present::ComparePage::Strip] = new QVBoxLayout;
  columns[present::ComparePage::Strip]->setContentsMargins(0, 0, 0, 0);
  // Must come before the boxes are made: the strip's column has no parent widget until it belongs
  // to the outer layout, and the boxes take their parent from their column.
  layout->addLayout(columns[present::ComparePage::Strip]);
  std::map<std::string_view, std::pair<QWidget*, QGridLayout*>> boxes;
  std::map<present::ComparePage, bool> grows;
  for (const present::CompareBox& box : present::CompareBoxes()) {
    QVBoxLayout* column = columns.at(box.page);
    QWidget* frame = box.caption.empty() ? new QWidget(column->parentWidget())
                                         : new QGroupBox(Text(std::string(box.caption)), column->parentWidget());
    auto* grid = new QGridLayout(frame);
    if (box.caption.empty()) grid->setContentsMargins(0, 0, 0, 0);
    column->addWidget(frame, box.grows ? 1 : 0);
    grows[box.page] = grows[box.page] || box.grows;
    boxes[box.name] = {frame, grid};
  }
  // A page where no box grows gets an empty stretch at its foot, so its boxes stay at the top. The
  // strip gets none, which leaves the window's spare height to the pages.
  for (const auto& [page, column] : columns)
    if (!grows[page] && page != present::ComparePage::Strip) column->addStretch(1);

  std::map<std::string_view, int> lastColumn;
  std::map<std::string_view, bool> fills;
  for (const present::CompareCell& cell : present::CompareCells()) {
    auto [frame, grid] = boxes.at(cell.box);
    const QString caption = Caption(std::string(cell.caption).c_str());
    QWidget* control = nullptr;
    switch (cell.kind) {
      case CompareKind::Table: {
        std::vector<CompareRow> rows;
        if (cell.name == "Settings") {
          // Asked without settings just for the row names; the cells show "-" until ShowRows fills
          // them in.
          rows = CompareSettings(std::nullopt, std::nullopt);
        } else {
          rows = CompareFigures(std::nullopt, std::nullopt);
          // The loudness rows follow the figures in the same table. ShowRows fills it by row
          // number, so the session's FigureRows must keep this order and length.
          for (const CompareRow& row : LoudnessRows({})) rows.push_back(row);
        }
        control = Table(rows, frame);
        break;
      }
      case CompareKind::Button:
        control = new QPushButton(caption, frame);
        break;
      case CompareKind::Check:
        control = new QCheckBox(caption, frame);
        break;
      case CompareKind::Label:
      case CompareKind::Caption:
        control = new QLabel(caption, frame);
        break;
      case CompareKind::Number: {
        auto* number = new QSpinBox(frame);
        const present::NumberRange range = present::RangeOf(cell.name);
        // The range goes in before the value, because a spin box clamps what it is given: with its
        // default range of 0 to 99, a start of 600 would become 99.
        number->setRange(range.low, range.high);
        number->setValue(range.start);
        number->setSuffix(caption);
        if (!range.lowestText.empty()) number->setSpecialValueText(Text(std::string(range.lowestText)));
        control = number;
        break;
      }
      case CompareKind::Choice:
      case CompareKind::TypedChoice: {
        auto* choice = new QComboBox(frame);
        for (const std::string& text : present::ChoiceTexts(cell.choices)) choice->addItem(Text(text));
        // The tooltips are matched to the items by position, so the choice texts for propagation
        // must come in the order of PropagationPresets.
        if (cell.choices == present::CompareChoices::Propagation)
          for (int i = 0; const PropagationPreset& preset : PropagationPresets())
            choice->setItemData(i++,
                                QString::fromLatin1(preset.sound.data(), static_cast<qsizetype>(preset.sound.size())),
                                Qt::ToolTipRole);
        // Stores the width itself with its item, under the default user role, where ShowReceiver
        // finds it with findData. The items must follow the order of kCwWidthChoices and not
        // outnumber it.
        if (cell.choices == present::CompareChoices::CwWidth)
          for (int i = 0; i < choice->count(); ++i) choice->setItemData(i, kCwWidthChoices[static_cast<size_t>(i)]);
        if (cell.kind == CompareKind::TypedChoice) {
          choice->setEditable(true);
          // A typed width stays in the line and does not become a new item, so the items go on
          // matching kCwWidthChoices.
          choice->setInsertPolicy(QComboBox::NoInsert);
          choice->setValidator(new CwWidthValidator(choice));
          choice->setCompleter(nullptr);  // "4" is not to become 400 while it is typed
        }
        control = choice;
        break;
      }
      case CompareKind::Progress: {
        auto* progress = new QProgressBar(frame);
        progress->setTextVisible(false);
        control = progress;
        break;
      }
      case CompareKind::Picture:
        control = new CwResponseView(frame);
        break;
      case CompareKind::List: {
        auto* list = new QTableWidget(0, static_cast<int>(present::kBandHeadings.size()), frame);
        QStringList headings;
        for (std::string_view heading : present::kBandHeadings) headings << Text(std::string(heading));
        list->setHorizontalHeaderLabels(headings);
        list->verticalHeader()->hide();
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->setTabKeyNavigation(false);
        list->setWordWrap(false);
        list->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        list->horizontalHeader()->setStretchLastSection(true);
        // The list may grow to three times its least height: a cell height of 100 allows 100 to
        // 300 pixels, and more stations than that scroll.
        list->setMinimumHeight(cell.height);
        list->setMaximumHeight(3 * cell.height);
        control = list;
        break;
      }
      case CompareKind::Text:
        control = new QLineEdit(frame);
        break;
      case CompareKind::Waterfall: {
        const int test = present::TestOf(cell.name);
        control = new WaterfallWidget(session_.Waterfall(test), test, frame);
        break;
      }
    }
    grid->addWidget(control, cell.row, cell.column, 1, cell.span);
    // A cell of no fixed width in a single column lets that column take the spare width, and marks
    // the box as filled so that no empty column is added after it.
    if (cell.width == 0 && cell.span == 1) {
      grid->setColumnStretch(cell.column, 1);
      fills[cell.box] = true;
    }
    if (cell.width == 0 && cell.span > 1) fills[cell.box] = fills[cell.box] || false;
    // The rightmost column in use, counting spans: a cell at column 2 spanning 3 reaches column 4.
    // A box that nothing fills then gets its empty stretch in column 5.
    lastColumn[cell.box] = std::max(lastColumn[cell.box], cell.column + cell.span - 1);
    if (!cell.name.empty()) named_[cell.name] = control;
  }
  // A box with nothing to take its width keeps its controls at the left.
  for (const auto& [name, box] : boxes)
    if (!fills[name]) box.second->setColumnStretch(lastColumn[name] + 1, 1);

  // The cast is unchecked: the kind given to a cell in the table must produce the widget type that
  // the pointer in ui is declared with.
  const auto as = [this]<class Widget>(Widget*& pointer, std::string_view name) {
    pointer = static_cast<Widget*>(Named(name));
  };
  as(ui.settings, "Settings");
  as(ui.figures, "Figures");
  as(ui.playing, "Playing");
  as(ui.time, "Time");
  as(ui.noSound, "NoSound");
  as(ui.progress, "Progress");
  as(ui.playA, "PlayA");
  as(ui.playB, "PlayB");
  as(ui.stop, "Stop");
  as(ui.saveA, "SaveA");
  as(ui.saveB, "SaveB");
  as(ui.matchLoudness, "MatchLoudness");
  as(ui.saved, "Saved");
  as(ui.saveSetUp, "SaveSetUp");
  as(ui.openSetUp, "OpenSetUp");
  as(ui.setUp, "SetUpResult");
  as(ui.sameNoise, "SameNoise");
  as(ui.fadingSeed, "FadingSeed");
  as(ui.trials, "Trials");
  as(ui.start, "Start");
  as(ui.playX, "PlayX");
  as(ui.xIsA, "XIsA");
  as(ui.xIsB, "XIsB");
  as(ui.trial, "Trial");
  as(ui.result, "Result");
  as(ui.stations, "Stations");
  as(ui.stationCall, "StationCall");
  as(ui.stationPitch, "StationPitch");
  as(ui.stationLoss, "StationLoss");
  as(ui.stationSpeed, "StationSpeed");
  as(ui.stationStart, "StationStart");
  as(ui.stationJitter, "StationJitter");
  as(ui.addStation, "AddStation");
  as(ui.removeStation, "RemoveStation");
  as(ui.usePreset, "UsePreset");
  as(ui.bandPreset, "BandPreset");
  as(ui.bandResult, "BandResult");
  as(ui.waterfall[0], "WaterfallA");
  as(ui.waterfall[1], "WaterfallB");
  for (int test = 0; test < 2; ++test) {
    const std::string letter = test == 0 ? "A" : "B";
    const auto of = [&](const char* name) { return std::string(name) + letter; };
    // The names live in the arrangement's table; the map keys view them.
    as(ui.fading[test], present::FindCompareCell(of("Fading"))->name);
    as(ui.qrmFading[test], present::FindCompareCell(of("QrmFading"))->name);
    as(ui.receiverFilter[test], present::FindCompareCell(of("ReceiverFilter"))->name);
    as(ui.cwCentre[test], present::FindCompareCell(of("CwCentre"))->name);
    as(ui.cwWidth[test], present::FindCompareCell(of("CwWidth"))->name);
    as(ui.cwShape[test], present::FindCompareCell(of("CwShape"))->name);
    as(ui.agc[test], present::FindCompareCell(of("Agc"))->name);
    as(ui.cwResponse[test], present::FindCompareCell(of("CwResponse"))->name);
  }

  // The columns take what their usual values need to show whole (in bold, as a differing row).
  const auto fitColumns = [](QTableWidget* table, const std::vector<std::string>& texts) {
    QFont bold = table->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    int widest = 0;
    for (const std::string& text : texts) widest = std::max(widest, metrics.horizontalAdvance(Text(text)) + 12);
    // Both columns share the width of the wider one. With a widest text of 90 pixels plus 12 of
    // padding, row names of 120 and a frame of 1, the table needs 120 + 204 + 2 = 326.
    table->setMinimumWidth(table->verticalHeader()->sizeHint().width() + 2 * widest + 2 * table->frameWidth());
  };
  fitColumns(ui.settings, WideSettingTexts());
  std::vector<std::string> wideFigures = WideFigureTexts();
  // The figures table also holds the loudness rows, so a wide loudness value is measured with the
  // others.
  wideFigures.emplace_back("-99.9\u00A0LUFS");
  fitColumns(ui.figures, wideFigures);
  ui.matchLoudness->setChecked(session_.MatchLoudnessOn());
  // Reserves the width of a long time text, so that the label does not change size as the digits
  // run.
  ui.time->setMinimumWidth(ui.time->fontMetrics().horizontalAdvance(QStringLiteral("000.0 s / 000.0 s")) + 8);
  for (QLabel* wraps : {ui.setUp, ui.result}) wraps->setWordWrap(true);
}

// Connects controls to Do as the binding table says. The handlers keep a pointer to their binding,
// so the table that CompareBindings gives must live as long as the window.
void CompareWindow::Bind() {
  using present::CompareEvent;
  for (const present::CompareBinding& binding : present::CompareBindings()) {
    QWidget* control = Named(binding.control);
    const present::CompareBinding* bound = &binding;
    switch (binding.event) {
      case CompareEvent::Clicked:
        connect(static_cast<QPushButton*>(control), &QPushButton::clicked, this, [this, bound] { Do(*bound, {}); });
        break;
      case CompareEvent::Toggled:
        connect(static_cast<QCheckBox*>(control), &QCheckBox::toggled, this, [this, bound](bool on) {
          present::CompareInput input;
          input.checked = on;
          Do(*bound, input);
        });
        break;
      case CompareEvent::Chosen:
        // This signal also comes when code sets the index, which is why the Show methods block
        // signals before they touch a list.
        connect(static_cast<QComboBox*>(control), &QComboBox::currentIndexChanged, this, [this, bound](int index) {
          present::CompareInput input;
          input.index = index;
          Do(*bound, input);
        });
        break;
      case CompareEvent::Typed:
        // What counts as typed depends on the control: a spin box reports each change of value,
        // while a line or an editable list reports once the text is confirmed.
        if (auto* number = qobject_cast<QSpinBox*>(control)) {
          connect(number, &QSpinBox::valueChanged, this, [this, bound](int value) {
            present::CompareInput input;
            input.text = std::to_string(value);
            Do(*bound, input);
          });
        } else if (auto* line = qobject_cast<QLineEdit*>(control)) {
          connect(line, &QLineEdit::editingFinished, this, [this, bound, line] {
            present::CompareInput input;
            input.text = line->text().toStdString();
            Do(*bound, input);
          });
        } else if (auto* choice = qobject_cast<QComboBox*>(control)) {
          // Typed and confirmed (Enter, or leaving the box).
          connect(choice->lineEdit(), &QLineEdit::editingFinished, this, [this, bound, choice] {
            present::CompareInput input;
            input.text = choice->lineEdit()->text().toStdString();
            Do(*bound, input);
          });
          // The box holds the focus for its line: what is left half typed goes back.
          const int test = present::TestOf(binding.control);
          choice->installEventFilter(new FocusOut(choice, [this, test] { ShowReceiver(test); }));
        }
        break;
      case CompareEvent::Selected: {
        auto* list = static_cast<QTableWidget*>(control);
        connect(list, &QTableWidget::itemSelectionChanged, this, [this, bound, list] {
          present::CompareInput input;
          const QList<QTableWidgetItem*> chosen = list->selectedItems();
          // Whole rows are selected, so the first selected cell already gives the row. An empty
          // selection is passed on as -1.
          input.index = chosen.isEmpty() ? -1 : chosen.front()->row();
          Do(*bound, input);
        });
        break;
      }
    }
  }
  // Insert and Delete in the list add and remove, as in the lists of other programs.
  ui.stations->installEventFilter(this);
}

bool CompareWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui.stations && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // The key goes through the button's click, and so through the same binding as the mouse. It is
    // consumed even while the button is disabled; other keys go on to the list.
    QPushButton* button = key == Qt::Key_Insert ? ui.addStation : key == Qt::Key_Delete ? ui.removeStation : nullptr;
    if (button != nullptr) {
      if (button->isEnabled()) button->click();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void CompareWindow::Do(const present::CompareBinding& binding, present::CompareInput input) {
  // A binding may name a second control to read along with the event. Its value replaces
  // input.text: a spin box gives its number, a list its index, with 0 standing in for the -1 of a
  // list without a choice.
  if (!binding.reads.empty()) {
    if (auto* number = qobject_cast<QSpinBox*>(Named(binding.reads))) input.text = std::to_string(number->value());
    if (auto* choice = qobject_cast<QComboBox*>(Named(binding.reads)))
      input.text = std::to_string(std::max(0, choice->currentIndex()));
  }
  // Taken before Act and ShowAfter run, since showing the new state can disable or hide the
  // focused button, and Qt then moves the focus elsewhere.
  input.answering = ui.xIsA->hasFocus() || ui.xIsB->hasFocus() || ui.playX->hasFocus();
  // Copied over at each action, so a seed function replaced on the window takes effect with the
  // next one.
  session_.BlindSeed = BlindSeed;
  present::ShowAfter(present::Act(session_, binding, input), session_, *this);
}

void CompareWindow::Focus(std::string_view control) { Named(control)->setFocus(Qt::OtherFocusReason); }

// Column A is enough, as ShowRows writes the same flag to both columns. Before the first ShowRows
// there is no flag, which reads as false.
bool CompareWindow::RowDiffers(int row) const { return ui.settings->item(row, 0)->data(kDiffersRole).toBool(); }

void CompareWindow::Refresh() {
  // The session is brought up to date first; the two calls after it merely show what it holds.
  session_.Refresh();
  ShowRows();
  ShowState();
}

void CompareWindow::ShowStations() {
  const present::BandTable& band = session_.Band();
  const std::vector<present::BandRow> rows = band.Rows();
  {
    // Without this, clearing and setting the selection below would send itemSelectionChanged to Do
    // as if the user had picked a row. The table still redraws, because its model's signals are
    // not blocked.
    const QSignalBlocker quiet(ui.stations);
    ui.stations->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
      const QString told = Text(present::BandRowText(band.Stations().stations[static_cast<size_t>(r)]));
      for (int c = 0; c < static_cast<int>(present::kBandHeadings.size()); ++c) {
        QTableWidgetItem* item = ui.stations->item(r, c);
        // Items from the last showing are reused: going from two stations to three makes new items
        // for the third row alone.
        if (item == nullptr) ui.stations->setItem(r, c, item = new QTableWidgetItem);
        item->setText(Text(rows[static_cast<size_t>(r)][static_cast<size_t>(c)]));
        // A screen reader gets the whole station described at the first cell, and the plain cell
        // text at the others.
        item->setData(Qt::AccessibleTextRole, c == 0 ? told : item->text());
      }
    }
    ui.stations->clearSelection();
    // A negative index means no station is selected, and the list then stays cleared.
    if (band.Selected() >= 0) {
      ui.stations->selectRow(band.Selected());
      ui.stations->setCurrentCell(band.Selected(), 0);
    }
  }
  {
    const QSignalBlocker quietCall(ui.stationCall);
    ui.stationCall->setText(Text(present::BandFieldText(session_, "StationCall")));
  }
  for (QSpinBox* number : {ui.stationPitch, ui.stationLoss, ui.stationSpeed, ui.stationStart, ui.stationJitter}) {
    const QSignalBlocker quiet(number);
    // The field is looked up by the spin box's object name, which has to be set by now.
    // MakeControls sets none; the constructor calls this after MakeCompareWindowAccessible.
    const std::string text = present::BandFieldText(session_, number->objectName().toStdString());
    // An empty text means there is no value to show and puts the box at its minimum, where a
    // special text appears if the box has one. Otherwise the text must be a whole number, as
    // std::stoi throws on anything else.
    number->setValue(text.empty() ? number->minimum() : std::stoi(text));
  }
}

// Called at every timer tick, so a picture is redrawn only if its generation or its cursor differs
// from what was last shown. A cursor going from 40 to 41 redraws; the same pair again is skipped.
void CompareWindow::ShowWaterfalls() {
  for (int test = 0; test < 2; ++test) {
    const present::WaterfallView& view = session_.Waterfall(test);
    // A new run gives a new picture; the cursor moves while the test plays.
    if (view.Generation() == shownGeneration_[test] && view.Cursor() == shownCursor_[test]) continue;
    shownGeneration_[test] = view.Generation();
    shownCursor_[test] = view.Cursor();
    ui.waterfall[test]->Changed();
  }
}

void CompareWindow::ShowRows() {
  const std::vector<CompareRow>& settings = session_.SettingRows();
  for (int r = 0; r < ui.settings->rowCount(); ++r) {
    // Rows are matched by number: the session must give the settings in the order, and at least in
    // the number, that the table was built with.
    const CompareRow& row = settings[static_cast<size_t>(r)];
    SetRow(ui.settings, r, row);
    for (int t = 0; t < 2; ++t) {
      QTableWidgetItem* item = ui.settings->item(r, t);
      item->setData(kDiffersRole, row.differs);
      // An empty brush takes the highlight off again once the two values agree.
      item->setBackground(row.differs ? QBrush(kDiffers) : QBrush());
      QFont font = item->font();
      font.setBold(row.differs);
      item->setFont(font);
      // Said in words too, not by the colour alone.
      item->setData(Qt::AccessibleTextRole, Text(row.value[t]));
      item->setData(Qt::AccessibleDescriptionRole, Text(present::CompareCellDescription(row.name, row.differs)));
    }
  }
  ShowWaterfalls();
  // The pictures follow the pitch RUN would key with now.
  for (int test = 0; test < 2; ++test) ui.cwResponse[test]->Show(session_.CwResponse(test));
  const std::vector<CompareRow>& figures = session_.FigureRows();
  for (int r = 0; r < ui.figures->rowCount(); ++r) SetRow(ui.figures, r, figures[static_cast<size_t>(r)]);
}

void CompareWindow::ShowReceiver(int test) {
  const ReceiverChoice& choice = session_.Receiver(test);
  {
    const QSignalBlocker quietFilter(ui.receiverFilter[test]), quietCentre(ui.cwCentre[test]),
        quietWidth(ui.cwWidth[test]), quietShape(ui.cwShape[test]), quietAgc(ui.agc[test]);
    ui.receiverFilter[test]->setCurrentIndex(choice.cwFilter ? 1 : 0);
    ui.cwCentre[test]->setValue(choice.centreHz);
    // Gives -1 for a width that is not in the list. Setting that index clears the line, so the
    // typed width has to be written after it and not before.
    const int listed = ui.cwWidth[test]->findData(choice.widthHz);
    ui.cwWidth[test]->setCurrentIndex(listed);
    if (listed < 0) ui.cwWidth[test]->setEditText(Text(CwWidthText(choice.widthHz)));
    ui.cwShape[test]->setCurrentIndex(choice.shape == CwFilterShape::Soft ? 1 : 0);
    // The cast relies on the list having its items in the order of the enumeration.
    ui.agc[test]->setCurrentIndex(static_cast<int>(choice.agc));
  }
  ShowState();
  ui.cwResponse[test]->Show(session_.CwResponse(test));
}

// Goes through the band controls of one test by name. The value is a number for a spin box and an
// item index for a list, so the kind of widget decides how it is set.
void CompareWindow::ShowBand(int test) {
  for (size_t c = 0; c < std::size(present::kBandControlNames); ++c) {
    const auto control = static_cast<present::BandControl>(c);
    QWidget* widget = Named(present::BandControlName(control, test));
    const QSignalBlocker quiet(widget);
    const int value = present::BandControlValue(session_.Band(test), control);
    if (auto* number = qobject_cast<QSpinBox*>(widget)) {
      number->setValue(value);
    } else if (auto* choice = qobject_cast<QComboBox*>(widget)) {
      choice->setCurrentIndex(value);
    }
  }
  ShowState();
}

void CompareWindow::ShowSetUp() {
  // The propagation and same noise as the engine now has them, without their handlers.
  for (int test = 0; test < 2; ++test) {
    const QSignalBlocker quietWanted(ui.fading[test]), quietInterferer(ui.qrmFading[test]);
    ui.fading[test]->setCurrentIndex(session_.FadingIndex(test, false));
    ui.qrmFading[test]->setCurrentIndex(session_.FadingIndex(test, true));
    ShowReceiver(test);
    ShowBand(test);
  }
  const QSignalBlocker quietSeed(ui.fadingSeed), quietNoise(ui.sameNoise);
  // The seed has 64 bits and the spin box takes an int, so a larger one is shown as the largest
  // int: 5000000000 appears as 2147483647 at most. With signals blocked, the session keeps its own
  // seed.
  ui.fadingSeed->setValue(static_cast<int>(std::min<uint64_t>(session_.FadingSeed(), std::numeric_limits<int>::max())));
  ui.sameNoise->setChecked(session_.SameNoise());
}

void CompareWindow::UpdatePlayback() {
  session_.UpdatePlayback();
  ShowState();
  ShowWaterfalls();
}

void CompareWindow::ShowState() {
  const present::PlaybackLine& line = session_.Line();
  switch (line.progress) {
    case present::PlaybackLine::Progress::Empty:
      // A range of 0 to 1 at value 0 draws an empty bar. It cannot be 0 to 0, which Qt shows as
      // the moving busy bar used in the next case.
      ui.progress->setRange(0, 1);
      ui.progress->setValue(0);
      break;
    case present::PlaybackLine::Progress::Busy:
      ui.progress->setRange(0, 0);
      break;
    case present::PlaybackLine::Progress::Part:
      // In thousandths: a permille of 250 fills a quarter of the bar.
      ui.progress->setRange(0, 1000);
      ui.progress->setValue(line.permille);
      break;
  }
  for (std::string_view label : present::CompareLabels()) {
    const QString text = Text(present::CompareLabelText(session_, label));
    auto* shown = static_cast<QLabel*>(Named(label));
    // Written only when the text differs, so that the frequent timer ticks leave unchanged labels
    // alone.
    if (shown->text() != text) shown->setText(text);
  }
  for (const present::CompareState& state : present::CompareStates(session_)) {
    QWidget* control = Named(state.control);
    control->setEnabled(state.enabled);
    control->setVisible(state.visible);
  }
}

// Puts the window to the right of the owner on the same screen, shrunk to fit if need be and
// overlapping the owner where there is too little room. The frame is taken from the owner's, so
// the owner should already be on screen with its own.
void CompareWindow::PlaceBeside(const QWidget& owner) {
  const QRect outer = owner.frameGeometry(), inner = owner.geometry();
  const QScreen* screen = owner.screen() != nullptr ? owner.screen() : QGuiApplication::primaryScreen();
  const QRect area = screen->availableGeometry();
  // The frame the window manager adds, as it added it to the owner.
  const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                       outer.bottom() - inner.bottom());
  // The last step wins: on a very small screen the window keeps its minimum size even if it then
  // reaches past the edge.
  const QSize size = FullSize().boundedTo(area.size().shrunkBy(frame)).expandedTo(minimumSizeHint());
  resize(size);
  const int width = size.width() + frame.left() + frame.right(), height = size.height() + frame.top() + frame.bottom();
  // Eight pixels right of the owner, but pulled back to stay on screen. On a screen 1920 wide, an
  // owner ending at 1199 and a width of 800 give the smaller of 1207 and 1120, so 1120. A window
  // wider than the screen starts at its left edge. The 1 is added because QRect::right is the last
  // pixel inside.
  const int left = std::max(area.left(), std::min(outer.right() + 8, area.right() + 1 - width));
  const int top = std::max(area.top(), std::min(outer.top(), area.bottom() + 1 - height));
  move(left, top);  // the frame's place
}

QSize CompareWindow::FullSize() const { return sizeHint().expandedTo(minimumSizeHint()); }

}  // namespace pelqor::ui
