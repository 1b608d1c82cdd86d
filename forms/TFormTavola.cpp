/*
 * A product list window that loads products from the database, filters them through the search
 * dialog, exports them to a workbook, imports a workbook into the list, checks its rows against
 * the database and saves them back. In full mode, set by a marker in the application folder, an
 * imported sheet goes into a separate grid and is upserted directly. Most operations share
 * cdsDataMaster_ and the grid models over it, along with the keys imported but not yet saved
 * (unsavedImports_), the sheet row of each imported key, the current sheet problems and the last
 * column map. Long operations run inside a Run, which disables the action buttons and reports
 * through progress(); a progress callback that returns false stops the work. setDataModule must be
 * called before any operation that needs the database, because connection() throws without a
 * module.
 */
#include "TFormTavola.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <ctime>
#include <filesystem>
#include <optional>

#include "TFormSearchData.h"
#include "datamodule/TSimpleDataMod.h"
#include "exchange/FullModeSave.h"
#include "exchange/ImportCheck.h"
#include "exchange/ProductList.h"
#include "exchange/ProductSave.h"
#include "exchange/ProductWorkbook.h"
#include "exchange/WorkbookImport.h"
#include "platform/OnScopeExit.h"
#include "platform/Prompts.h"
#include "platform/StopSignals.h"
#include "platform/text/Text.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/GridModel.h"
#include "platform/ui/RecordSetModel.h"
#include "platform/workbook/SheetReaderProcess.h"

namespace {

// A flat, text-only tool button at least 96 by 30 pixels, used for every action button in both
// panels.
QToolButton* speedButton(const char* caption, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(QString::fromUtf8(caption));
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setMinimumSize(96, 30);
    return b;
}

using text::grouped;

// One decimal place for the elapsed-time text; for example, 2.345 becomes "2.3".
std::string seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", s);
    return buf;
}

// Shows only the rows the check marked.
class MarkedRows : public QSortFilterProxyModel {
  public:
    // The list is borrowed, not owned: it has to outlive the proxy, and here both belong to the
    // form.
    MarkedRows(const dataset::RecordSet* list, QObject* parent)
        : QSortFilterProxyModel(parent), list_(list) {}
    // Invalidating the filter makes the grid re-evaluate every row at once when the check box
    // toggles.
    void setOn(bool on) {
        on_ = on;
        invalidateFilter();
    }
    // The marks live in the list rather than in the source model's data, so the proxy learns of
    // new marks only when it is told; listChanged calls this after each reload.
    void refilter() { invalidateFilter(); }

  protected:
    // The row is a source row index and is used directly as a list row. With the filter off, every
    // row passes.
    bool filterAcceptsRow(int row, const QModelIndex&) const override {
        return !on_ || exchange::rowMark(*list_, std::size_t(row)) != exchange::RowMark::None;
    }

  private:
    const dataset::RecordSet* list_;
    bool on_ = false;
};

// Brings the view up to date when a scope ends, however it ends: after an
// operation that changed the list or its counts, also when it threw.
using RefreshAfter = platform::OnScopeExit;

// The colours of the row marks, in the rows and in the legend.
const QColor kCategoryUnknownColor(255, 0, 0);
// The same constants colour the rows (rowColor) and the legend squares, so the two always match.
const QColor kOnFileColor(255, 0, 255);

// A 16-by-16 boxed square filled with the colour; autoFillBackground is what makes the palette's
// Window colour paint.
QFrame* shape(const QColor& c, QWidget* parent) {
    auto* s = new QFrame(parent);
    s->setFixedSize(16, 16);
    s->setAutoFillBackground(true);
    QPalette p = s->palette();
    p.setColor(QPalette::Window, c);
    s->setPalette(p);
    s->setFrameShape(QFrame::Box);
    return s;
}

} // namespace

// The panels are built before connectHandlers because it connects to the widgets they create. The
// window is centred using the 714-by-416 size set just before. FormCreate runs last because it
// reads CheckBox1 and fills the import grid's model.
TFormTavola::TFormTavola(std::string appFolder, platform::Prompts* prompts, QWidget* parent)
    : QWidget(parent), appFolder_(std::move(appFolder)), prompts_(prompts) {
    setWindowTitle(QString::fromUtf8("商品資料匯出匯入輔助工具"));
    ui::useSuiteFont(this);
    resize(714, 416);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildTopPanel());
    root->addWidget(buildMiddlePanel(), 1);
    root->addWidget(buildBottomPanel());
    connectHandlers();
    if (QScreen* s = QApplication::primaryScreen()) {
        QRect r = s->availableGeometry();
        move(r.center() - rect().center());
    }
    FormCreate();
}

// A fixed-height strip that holds the load-all, filter and export buttons.
QFrame* TFormTavola::buildTopPanel() {
    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFixedHeight(41);
    Panel1->setFrameShape(QFrame::StyledPanel);
    auto* top = new QHBoxLayout(Panel1);
    top->setContentsMargins(4, 4, 4, 4);
    SpeedButton1 = speedButton("所有資料", Panel1);
    SpeedButton2 = speedButton("條件篩選", Panel1);
    SpeedButton3 = speedButton("匯出至Excel", Panel1);
    top->addWidget(SpeedButton1);
    top->addWidget(SpeedButton2);
    top->addWidget(SpeedButton3);
    top->addStretch();
    return Panel1;
}

// The product list's grid, the import grid in its place (full mode) and the
// failure list under them.
QFrame* TFormTavola::buildMiddlePanel() {
    // The list grid shows cdsDataMaster_ through two layers: a RecordSetModel that colours each
    // row by its mark, then a MarkedRows proxy that can hide unmarked rows. The grid itself only
    // sees the proxy.
    Panel2 = new QFrame(this);
    Panel2->setObjectName("Panel2");
    auto* middle = new QVBoxLayout(Panel2);
    middle->setContentsMargins(0, 0, 0, 0);
    DBGrid1 = new QTableView(Panel2);
    model_ = new ui::RecordSetModel(&cdsDataMaster_, this);
    model_->setRowColor([this](std::size_t row) { return rowColor(row); });
    markedProxy_ = new MarkedRows(&cdsDataMaster_, this);
    markedProxy_->setSourceModel(model_);
    DBGrid1->setModel(markedProxy_);
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Hidden until a full-mode import shows it in place of DBGrid1.
    AdvStringGrid1 = new QTableView(Panel2);
    gridModel_ = new ui::GridModel(this);
    AdvStringGrid1->setModel(gridModel_);
    AdvStringGrid1->hide();
    // Both grids get fixed 20-pixel rows and cannot be edited.
    for (QTableView* grid : {DBGrid1, AdvStringGrid1}) {
        grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        grid->verticalHeader()->setDefaultSectionSize(20);
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    }
    Memo1 = new QPlainTextEdit(Panel2);
    // The failure list's placeholder line stays out of sight: the list starts empty.
    Memo1->setReadOnly(true);
    Memo1->setMaximumHeight(90);
    Memo1->hide();
    // The columns are sheet row, column, value and reason. The table stays hidden until
    // showProblems has something to list. Double-clicking a row jumps to that problem, and errors
    // are reported through guarded.
    ProblemList = new QTableWidget(0, 4, Panel2);
    ProblemList->setObjectName("ProblemList");
    ProblemList->setHorizontalHeaderLabels({"列", "欄", "內容", "問題"});
    ProblemList->horizontalHeader()->setStretchLastSection(true);
    ProblemList->verticalHeader()->hide();
    ProblemList->verticalHeader()->setDefaultSectionSize(20);
    ProblemList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ProblemList->setSelectionBehavior(QAbstractItemView::SelectRows);
    ProblemList->setMaximumHeight(140);
    ProblemList->hide();
    connect(ProblemList, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { guarded([this, row] { goToProblem(row); }); });
    middle->addWidget(DBGrid1);
    middle->addWidget(AdvStringGrid1);
    // The columns are product number, field, old value and new value; showChangeRows fills it for
    // the update and full-mode previews.
    ChangeList = new QTableWidget(0, 4, Panel2);
    ChangeList->setObjectName("ChangeList");
    ChangeList->setHorizontalHeaderLabels({"商品編號", "欄位", "原值", "新值"});
    ChangeList->horizontalHeader()->setStretchLastSection(true);
    ChangeList->verticalHeader()->hide();
    ChangeList->verticalHeader()->setDefaultSectionSize(20);
    ChangeList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ChangeList->setMaximumHeight(160);
    ChangeList->hide();
    // Stacking order under the grids: problems, then changes, then the failure log.
    middle->addWidget(ProblemList);
    middle->addWidget(ChangeList);
    middle->addWidget(Memo1);
    return Panel2;
}

// The import, check and save buttons with the legend of the marks, the
// status line, and the progress of a running operation with its cancel.
QFrame* TFormTavola::buildBottomPanel() {
    // A fixed-height strip: the import, check and save row, then the status line, then the
    // progress row.
    Panel4 = new QFrame(this);
    Panel4->setObjectName("Panel4");
    Panel4->setFixedHeight(96);
    Panel4->setFrameShape(QFrame::StyledPanel);
    auto* bottom = new QVBoxLayout(Panel4);
    bottom->setContentsMargins(4, 4, 4, 0);
    bottom->setSpacing(2);
    SpeedButton4 = speedButton("匯入從Excel", Panel4);
    SpeedButton6 = speedButton("資料檢測", Panel4);
    SpeedButton5 = speedButton("資料回存", Panel4);
    SpeedButton5->setToolTip(QString::fromUtf8("資料存檔只針對商品未建檔資料匯入"));
    Shape1 = shape(kCategoryUnknownColor, Panel4);
    Label1 = new QLabel(QString::fromUtf8("分類代號未建檔"), Panel4);
    Shape2 = shape(kOnFileColor, Panel4);
    Label2 = new QLabel(QString::fromUtf8("商品代號已建檔"), Panel4);
    // Hidden, so the user cannot toggle it: FormCreate sets it from the full-mode marker, and
    // fullMode() reads it.
    CheckBox1 = new QCheckBox("Full Mode", Panel4);
    CheckBox1->hide();
    MarkedOnly = new QCheckBox(QString::fromUtf8("只顯示標記的列"), Panel4);
    MarkedOnly->setObjectName("MarkedOnly");
    UpdateMode = new QCheckBox(QString::fromUtf8("更新已建檔商品"), Panel4);
    UpdateMode->setObjectName("UpdateMode");
    UpdateMode->setToolTip(QString::fromUtf8(
        "資料回存時也以活頁簿的值更新已建檔的商品：先列出每個變更，確認後才寫入，並留下還原檔"));
    EmptyClears = new QCheckBox(QString::fromUtf8("空白即清除"), Panel4);
    EmptyClears->setObjectName("EmptyClears");
    EmptyClears->setToolTip(QString::fromUtf8("更新時，空白儲存格清除該欄（否則不變更）"));
    // The import, check and save buttons and the update options come first, then the two legend
    // entries, the marked-only filter and, at the far end, the hidden mode box.
    auto* row = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{SpeedButton4, SpeedButton6, SpeedButton5,
                                                      UpdateMode, EmptyClears})
        row->addWidget(w);
    row->addSpacing(16);
    row->addWidget(Shape1);
    row->addWidget(Label1);
    row->addSpacing(8);
    row->addWidget(Shape2);
    row->addWidget(Label2);
    row->addSpacing(16);
    row->addWidget(MarkedOnly);
    row->addStretch();
    row->addWidget(CheckBox1);
    bottom->addLayout(row);
    StatusLine = new QLabel(Panel4);
    StatusLine->setObjectName("StatusLine");
    StatusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bottom->addWidget(StatusLine);
    bottom->addStretch();
    bottom->addLayout(buildProgressRow());
    return Panel4;
}

// The cancel button stays disabled outside a run; Run turns it on and off.
QHBoxLayout* TFormTavola::buildProgressRow() {
    ProgressBar1 = new QProgressBar(Panel4);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setFixedHeight(16);
    ProgressBar1->setValue(0);
    ProgressText = new QLabel(Panel4);
    ProgressText->setObjectName("ProgressText");
    ProgressText->setMinimumWidth(260);
    CancelButton = new QPushButton(QString::fromUtf8("取消"), Panel4);
    CancelButton->setObjectName("CancelButton");
    CancelButton->setToolTip(QString::fromUtf8("在目前這筆之後停止（Esc）；已完成的部分保留"));
    CancelButton->setEnabled(false);
    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(ProgressBar1, 1);
    progressRow->addWidget(ProgressText);
    progressRow->addWidget(CancelButton);
    return progressRow;
}

// The Escape shortcut belongs to the window, so it works from any control, and cancelRun ignores
// it when nothing is running. Each action button's handler goes through guarded, so an exception
// becomes a prompt instead of leaving the slot. The init-capture of handler is needed because a
// C++17 lambda cannot capture a structured binding.
void TFormTavola::connectHandlers() {
    connect(CancelButton, &QPushButton::clicked, this, [this] { cancelRun(); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { cancelRun(); });
    connect(MarkedOnly, &QCheckBox::toggled, this,
            [this](bool on) { static_cast<MarkedRows*>(markedProxy_)->setOn(on); });
    const std::pair<QToolButton*, void (TFormTavola::*)()> handlers[] = {
        {SpeedButton1, &TFormTavola::SpeedButton1Click},
        {SpeedButton2, &TFormTavola::SpeedButton2Click},
        {SpeedButton3, &TFormTavola::SpeedButton3Click},
        {SpeedButton4, &TFormTavola::SpeedButton4Click},
        {SpeedButton5, &TFormTavola::SpeedButton5Click},
        {SpeedButton6, &TFormTavola::SpeedButton6Click}};
    for (auto [button, handler] : handlers)
        connect(button, &QToolButton::clicked, this,
                [this, handler = handler] { guarded([this, handler] { (this->*handler)(); }); });
}

// The grid and its model go first: they read the product list, a member that
// is destroyed before the base class deletes the child widgets.
TFormTavola::~TFormTavola() {
    delete DBGrid1;
    delete model_;
    delete AdvStringGrid1;
    delete gridModel_;
}

// The stock query and the product list share the module's connection; a null module detaches both.
void TFormTavola::setDataModule(TSimpleDataMod* module) {
    module_ = module;
    SQLQuery1.setConnection(module ? &module->SQLConnection1 : nullptr);
    cdsDataMaster_.setConnection(module ? &module->SQLConnection1 : nullptr);
}

// The list's fields are set here, before anything is loaded into it. In full mode, each import
// grid heading is the column's letter followed by a space and its caption from kFullModeCaptions.
void TFormTavola::FormCreate() {
    cdsDataMaster_.setFields(exchange::productListFields());
    CheckBox1->setChecked(exchange::fullModeMarkerPresent(appFolder_));
    if (fullMode()) {
        // Said where it is seen: the title, and the import grid's headings
        // name what each letter holds.
        QString title = QString::fromUtf8("商品資料匯出匯入輔助工具（完整模式）");
        setWindowTitle(title);
        // The desktop adds the program's name to a title that differs from
        // it: named alike, the title shows once.
        if (!QGuiApplication::applicationDisplayName().isEmpty())
            QGuiApplication::setApplicationDisplayName(title);
        // Full mode has no check, so no marks: their legend would mislead.
        for (QWidget* w : std::initializer_list<QWidget*>{Shape1, Label1, Shape2, Label2,
                                                          MarkedOnly, UpdateMode, EmptyClears})
            w->hide();
        std::vector<QString> labels;
        for (std::size_t c = 0; c < exchange::kFullModeColumns; ++c)
            labels.push_back(QString::fromStdString(workbook::columnName(std::uint32_t(c)) + " " +
                                                    exchange::kFullModeCaptions[c]));
        gridModel_->setColumnLabels(std::move(labels));
    }
}

// The hidden check box is the single place the mode is kept, so every mode test reads it.
bool TFormTavola::fullMode() const {
    return CheckBox1->isChecked();
}

void TFormTavola::closeEvent(QCloseEvent* e) {
    // A running operation first ends at a whole unit; the window stays.
    if (running_) {
        cancelRun();
        e->ignore();
        return;
    }
    QWidget::closeEvent(e);
}

// shown_ makes FormShow run on the first show only, not each time the window is shown again.
// guarded reports a load failure instead of letting it escape the event handler.
void TFormTavola::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (shown_)
        return;
    shown_ = true;
    guarded([this] { FormShow(); });
}

// Full mode starts with an empty window; in list mode, the first show loads every product.
void TFormTavola::FormShow() {
    if (!fullMode())
        SpeedButton1Click();
}

// Returns true when there is nothing to lose or the user accepts losing it. The set is cleared
// because the reload that follows discards those rows. A false result tells the caller to stop.
bool TFormTavola::dropUnsavedImports() {
    if (unsavedImports_.empty())
        return true;
    if (!prompts_->confirm("清單中有 " + grouped(unsavedImports_.size()) +
                           " 筆匯入但尚未回存的商品，重新載入會捨棄它們。確定？"))
        return false;
    unsavedImports_.clear();
    return true;
}

// The refresh sits in its own scope so listChanged, which restores the saved header state, runs
// before the load-all layout is applied. Applied inside that scope, the layout would be
// overwritten by the old header state. A column gets a width only when it is visible and its
// stored width is positive; otherwise it keeps the grid's default.
void TFormTavola::SpeedButton1Click() {
    if (!dropUnsavedImports())
        return;
    {
        RefreshAfter refresh([this] { listChanged(); });
        exchange::loadAll(cdsDataMaster_);
    }
    showStatus("所有資料：共 " + grouped(cdsDataMaster_.rowCount()) + " 筆商品");
    auto layout = exchange::loadAllLayout(cdsDataMaster_);
    for (std::size_t i = 0; i < layout.size(); ++i) {
        DBGrid1->setColumnHidden(int(i), !layout[i].visible);
        if (layout[i].visible && layout[i].width > 0)
            DBGrid1->setColumnWidth(int(i), layout[i].width);
    }
    // Product numbers and barcodes are read whole: their columns are as wide
    // as their values (the width rule would cut "4710000000001" short).
    for (const char* name : {"PROD_ID", "PROD_BARCODE"}) {
        // The wider of the two widths wins, so a column never ends up narrower than the layout
        // made it.
        int col = int(cdsDataMaster_.fieldIndex(name));
        int width = DBGrid1->columnWidth(col);
        DBGrid1->resizeColumnToContents(col);
        DBGrid1->setColumnWidth(col, std::max(width, DBGrid1->columnWidth(col)));
    }
}

// The grid keeps its column layout (set by load-all) across a reload.
void TFormTavola::listChanged() {
    // Saving the header state before the reload and restoring it afterwards keeps the column
    // widths and hidden columns, and the refilter applies the new marks to the marked-only view.
    QByteArray layout = DBGrid1->horizontalHeader()->saveState();
    model_->reload();
    static_cast<MarkedRows*>(markedProxy_)->refilter();
    DBGrid1->horizontalHeader()->restoreState(layout);
}

// Unmarked rows get a default-constructed, invalid QColor.
QColor TFormTavola::rowColor(std::size_t row) const {
    switch (exchange::rowMark(cdsDataMaster_, row)) {
    case exchange::RowMark::OnFile:
        return kOnFileColor;
    case exchange::RowMark::CategoryUnknown:
        return kCategoryUnknownColor;
    default:
        return {};
    }
}

// The message function adds the module's connection-settings note only when the failure is a
// db::DatabaseError, a module is set and its connection is not open. An open connection, or any
// other exception, gives e.what() alone.
void TFormTavola::guarded(const std::function<void()>& handler) {
    ui::guarded(prompts_, handler, [this](const std::exception& e) {
        // A connection that did not open: which settings it was opened with.
        bool notConnected = dynamic_cast<const db::DatabaseError*>(&e) && module_ &&
                            !module_->SQLConnection1.connected();
        return std::string(e.what()) +
               (notConnected ? "\n" + module_->connectionSettingsNote() : std::string());
    });
}

// The grid last read into the import grid model; that model is the copy every later step reads.
const workbook::Grid& TFormTavola::importGrid() const {
    return gridModel_->grid();
}

// Throwing here, rather than returning a null reference, lets a handler that runs before
// setDataModule fail with a message through guarded.
db::Connection& TFormTavola::connection() {
    if (!module_)
        throw db::DatabaseError("The data module is not available");
    return module_->SQLConnection1;
}

// A running operation: the action buttons wait, the cancel button and Escape
// stop it at a whole unit, and the bar and its text are cleared at the end
// whichever way it ends.
class TFormTavola::Run {
  public:
    // Disabling the six action buttons matters because progress() pumps events: without it, a
    // click during a run could start a second operation on the same list. The wait cursor pushed
    // here is popped in the destructor, which is why Run cannot be copied: a second destructor
    // would pop it again and re-enable the buttons early.
    Run(TFormTavola& form, std::string phase) : form_(form) {
        form.running_ = true;
        form.cancel_ = false;
        form.phase_ = std::move(phase);
        form.runTimer_.start();
        for (QToolButton* b : {form.SpeedButton1, form.SpeedButton2, form.SpeedButton3,
                               form.SpeedButton4, form.SpeedButton5, form.SpeedButton6})
            b->setEnabled(false);
        form.CancelButton->setEnabled(true);
        form.ProgressBar1->setValue(0);
        form.ProgressText->setText(QString::fromStdString(form.phase_ + "…"));
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    // running_ is cleared last, so a close that arrives while the buttons are being restored is
    // still treated as happening during a run.
    ~Run() {
        // A stop asked for by a signal ended the run: the window closes now,
        // as it would have when the signal came.
        if (platform::stopRequested())
            QMetaObject::invokeMethod(
                &form_, [f = &form_] { f->close(); }, Qt::QueuedConnection);
        QApplication::restoreOverrideCursor();
        for (QToolButton* b : {form_.SpeedButton1, form_.SpeedButton2, form_.SpeedButton3,
                               form_.SpeedButton4, form_.SpeedButton5, form_.SpeedButton6})
            b->setEnabled(true);
        form_.CancelButton->setEnabled(false);
        form_.ProgressBar1->setValue(0);
        form_.ProgressText->clear();
        form_.running_ = false;
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    double seconds() const { return double(form_.runTimer_.elapsed()) / 1000.0; }
    bool cancelled() const { return form_.cancel_; }

  private:
    TFormTavola& form_;
};

// This only sets a flag. The operation sees it at its next progress or readProgress call and stops
// after the current unit.
void TFormTavola::cancelRun() {
    if (running_)
        cancel_ = true;
}

void TFormTavola::showStatus(const std::string& text) {
    StatusLine->setText(QString::fromStdString(text));
}

// A run's first call, at position 0, sets the bar's maximum (at least 1) and a step of maximum/200
// (at least 1). Each run must begin at 0, or the previous run's step is reused. With maximum
// 10,000 the step is 50: only positions 50, 100, ... and 10,000 redraw and pump events, and the
// rest only check for a stop. The remaining time is elapsed × remaining / done, rounded: 4 s at
// 1,000 of 5,000 gives 16 s, and 75 s is shown as 1 分 15 秒.
bool TFormTavola::progress(std::size_t position, std::size_t maximum) {
    if (position == 0) {
        ProgressBar1->setMaximum(int(std::max<std::size_t>(maximum, 1)));
        progressStep_ = std::max<std::size_t>(1, maximum / 200);
    }
    auto goOn = [this] { return !cancel_ && !platform::stopRequested(); };
    if (position % progressStep_ != 0 && position != maximum)
        return goOn();
    ProgressBar1->setValue(int(position));
    std::string text = phase_ + "　" + grouped(position) + " / " + grouped(maximum);
    // The time left, once there is enough behind to judge by.
    double elapsed = double(runTimer_.elapsed()) / 1000.0;
    if (running_ && elapsed > 2 && position > 0 && position < maximum) {
        auto left = long(elapsed * double(maximum - position) / double(position) + 0.5);
        text += left >= 60 ? "　約剩 " + std::to_string(left / 60) + " 分 " +
                                 std::to_string(left % 60) + " 秒"
                           : "　約剩 " + std::to_string(left) + " 秒";
    }
    ProgressText->setText(QString::fromStdString(text));
    // All events: the cancel button and Escape are heard; the action buttons
    // are disabled meanwhile.
    QApplication::processEvents();
    return goOn();
}

// The key comes from the row's PROD_ID. The sheet row comes from sheetRowOf_, which the latest
// import filled. For example, key K7 imported from sheet row 12 gives "第 12 列，商品編號 K7："; a key the
// import did not bring gives only the product part.
std::string TFormTavola::placeOf(std::size_t listRow) const {
    std::string key = db::toText(cdsDataMaster_.row(listRow)[cdsDataMaster_.fieldIndex("PROD_ID")]);
    auto it = sheetRowOf_.find(key);
    return (it != sheetRowOf_.end() ? "第 " + std::to_string(it->second) + " 列，"
                                    : std::string()) +
           "商品編號 " + key + "：";
}

// Nothing happens when there are no rows, when the user declines, or when the save dialog is
// cancelled (an empty path). ".xlsx" is appended when the path has no dot, or when its last dot
// lies in a folder name; for example, "/data/v1.0/fix" becomes "/data/v1.0/fix.xlsx". The caller's
// write function decides what the workbook holds.
void TFormTavola::offerFailedRows(std::size_t count,
                                  const std::function<void(const std::string&)>& write) {
    if (count == 0 || !prompts_->confirm(
                          "有 " + grouped(count) +
                          " 列沒有存入。要把這些列存成活頁簿（最後一欄寫著原因），修正後再匯入嗎?"))
        return;
    std::string chosen = prompts_->saveFile("", "Microsoft Excel文件 (*.xlsx)", "");
    if (chosen.empty())
        return;
    if (chosen.find('.') == std::string::npos || chosen.rfind('/') > chosen.rfind('.'))
        chosen += ".xlsx";
    write(chosen);
    prompts_->info("未存入的列已存成 " + chosen);
}

// Each batch of failures in the log starts with a time stamp and the source file, or a placeholder
// when no file was imported, so successive saves can be told apart.
void TFormTavola::failureHeading() {
    Memo1->appendPlainText(
        QDateTime::currentDateTime().toString("yyyy/MM/dd hh:mm:ss") + QString::fromUtf8("　") +
        QString::fromStdString(importedFile_.empty() ? std::string("（匯入格）") : importedFile_) +
        QString::fromUtf8("：轉檔失敗的列"));
}

// "商品資料_yyyymmdd.xlsx": the workbook is Office Open XML, and a name that
// says so opens in spreadsheet programs without a warning (the name rule
// adds nothing to a name holding ".xls").
std::string TFormTavola::suggestedExportName() {
    // localtime_r fills the caller's own struct. The eight date digits and the terminator fit the
    // 16-byte buffer.
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char b[16];
    std::strftime(b, sizeof b, "%Y%m%d", &tm);
    return std::string("商品資料_") + b + ".xlsx";
}

// exportFileName gives nothing for a cancelled dialog. The list goes both to the clipboard, as
// transfer text, and to the workbook, inside one Run so the buttons wait. Opening the file is
// offered only after the run has ended.
void TFormTavola::SpeedButton3Click() {
    std::string chosen =
        prompts_->saveFile("",
                           "Excel 活頁簿 (*.xlsx);;Microsoft Excel文件 (*.xls);;Microsoft "
                           "Word文件 (*.doc)",
                           suggestedExportName());
    auto name = exchange::exportFileName(chosen);
    if (!name)
        return;
    // The ".xls" of the name rule is added after the dialog closed, so the
    // dialog never asked about this name.
    if (text::fileExists(*name) && !prompts_->confirm("檔案 " + *name + " 已經存在，要取代它嗎?"))
        return;
    {
        Run run(*this, "匯出");
        QGuiApplication::clipboard()->setText(
            QString::fromStdString(exchange::transferText(cdsDataMaster_)));
        exchange::writeProductWorkbook(cdsDataMaster_, *name);
        QApplication::processEvents();
    }
    if (prompts_->confirm("活頁簿已存成 " + *name + "\n要用試算表程式開啟嗎?"))
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(*name)));
}

// The previous import's problems are cleared before reading, so a failed read leaves none of them
// on view. In full mode the sheet is only read, validated and shown. In list mode the columns are
// mapped, the sheet is validated and then imported into the list. The list stays untouched until a
// sheet has been read, which is why a cancelled or declined read reports no change.
void TFormTavola::SpeedButton4Click() {
    if (!prompts_->confirm("確定由Excel檔異動資料. ?"))
        return;
    // Every format the import reads comes first ("*.xls" alone would hide
    // .xlsx, .ods and .csv here, where no pattern matches a longer extension).
    std::string file = prompts_->openFile(
        "", "Microsoft Excel文件 (*.xls *.xlsx *.xlsm *.ods *.fods *.csv *.xml);;"
            "Microsoft Word文件 (*.doc);;所有檔案 (*.*)");
    if (file.empty() || !text::fileExists(file))
        return;
    std::string name = std::filesystem::path(file).filename().string();
    showProblems({});
    try {
        Run run(*this, "讀取活頁簿");
        // The window stays alive while the reader works: its progress is the
        // bytes of the file read so far, and cancel ends the reader at once.
        workbook::IsolatedRead how;
        if (fullMode())
            how.limits = exchange::fullModeSheetLimits();
        else
            how = exchange::listSheetRead(cdsDataMaster_);
        how.progress = [this](std::uint64_t read, std::uint64_t size) {
            return readProgress(read, size);
        };
        std::string notice;
        // nullopt comes back only when the workbook has several sheets and the user chose none.
        std::optional<workbook::Grid> read = readChosenSheet(file, how, notice);
        if (!read) {
            showStatus("匯入 " + name + "：沒有選擇工作表，清單沒有改變");
            return;
        }
        gridModel_->setGrid(std::move(*read));
        // The file is recorded only after a successful read; the failure heading, the undo file
        // name and the check at the start of updateProducts all depend on it.
        importedFile_ = file;
        // Empty when there are no problems; otherwise it gives the total and how many of them
        // block their row.
        auto problemCount = [this] {
            return problems_.list.empty()
                       ? std::string()
                       : "；問題 " + grouped(problems_.list.size()) + " 個（" +
                             grouped(problems_.blocking()) + " 個使該列無法存入，列在下方）";
        };
        if (fullMode()) {
            DBGrid1->hide();
            AdvStringGrid1->show();
            if (exchange::fullModeHeaderRow(importGrid()))
                notice +=
                    (notice.empty() ? "" : "；") + std::string("第 1 列是欄位標題，不當作商品");
            showProblems(exchange::validateFullModeSheet(
                importGrid(), exchange::fullModeSaveRules(connection())));
            showStatus("匯入 " + name + "：讀取 " + grouped(importGrid().rowCount()) +
                       " 列（完整模式，按資料回存寫入資料庫）" + problemCount() +
                       (notice.empty() ? "" : "；" + notice));
            return;
        }
        // Kept on the form because offerProblemRows, called later and also from the error path,
        // writes the held-back rows through this map.
        importMap_ = exchange::mapColumns(importGrid(), cdsDataMaster_.fields());
        const exchange::ColumnMap& map = importMap_;
        if (!map.notice.empty())
            notice += (notice.empty() ? "" : "；") + map.notice;
        // The phase is switched in the middle of the run so the progress text names the step being
        // worked on.
        phase_ = "驗證";
        showProblems(exchange::validateListSheet(
            importGrid(), map, cdsDataMaster_.fields(), exchange::normalSaveRules(connection()),
            &connection(), [this](std::size_t p, std::size_t m) { return progress(p, m); }, true));
        phase_ = "匯入";
        exchange::ImportResult result;
        std::vector<exchange::ImportedRow> imported;
        // sheetRowOf_ is rebuilt from the rows of this import alone, so placeOf and goToProblem
        // resolve sheet rows of the latest import only.
        auto counts = [&] {
            sheetRowOf_.clear();
            for (const auto& r : imported)
                sheetRowOf_[r.key] = r.sheetRow;
            showStatus("匯入 " + name + "：讀取 " + grouped(result.rowsRead) + " 列，加入 " +
                       grouped(result.appended) + " 筆，略過 " + grouped(result.skipped) +
                       " 筆（已在清單中）" + (result.cancelled ? "，已取消" : "") + "，費時 " +
                       seconds(run.seconds()) + " 秒" + problemCount() +
                       (notice.empty() ? "" : "；" + notice));
        };
        {
            // This runs even when the import throws: rows appended before the failure are still
            // shown, counted and recorded as unsaved, so a later reload asks before dropping them.
            RefreshAfter refresh([&] {
                listChanged();
                counts();
                for (const auto& r : imported)
                    unsavedImports_.insert(r.key);
            });
            try {
                exchange::importIntoList(
                    importGrid(), cdsDataMaster_, result,
                    [this](std::size_t p, std::size_t m) { return progress(p, m); }, &imported,
                    &map);
            } catch (const std::exception&) {
                // The first problem stops the import as it always has; the
                // list under the grid holds the others.
                exchange::rethrowWithOtherProblems(problems_.blocking());
            }
        }
        offerProblemRows();
        // The rows just added are the ones to look at: brought into view.
        if (result.appended > 0)
            DBGrid1->scrollToBottom();
    } catch (const workbook::ReadStopped&) {
        showStatus("匯入 " + name + "：已取消讀取，清單沒有改變");
    } catch (const std::exception& e) {
        prompts_->error(platform::errorText(e));
        // The rows the problems keep back may be saved to correct.
        if (!fullMode())
            offerProblemRows();
    }
}

// "Sheet1" is tried first. A NoSuchSheet that lists no sheets is rethrown. A workbook with exactly
// one sheet reads that sheet and says so in notice. With several, the user picks one, and an empty
// pick returns nullopt.
std::optional<workbook::Grid> TFormTavola::readChosenSheet(const std::string& file,
                                                           const workbook::IsolatedRead& how,
                                                           std::string& notice) {
    try {
        return workbook::readSheetIsolated(file, "Sheet1", how);
    } catch (const workbook::NoSuchSheet& e) {
        if (e.sheets().empty())
            throw;
        std::string sheet = e.sheets().front();
        if (e.sheets().size() == 1) {
            notice = "活頁簿沒有工作表 \"Sheet1\"，讀取它唯一的工作表 \"" + sheet + "\"";
        } else {
            sheet =
                prompts_->choose("活頁簿沒有工作表 \"Sheet1\"，要讀取哪一個工作表？", e.sheets());
            if (sheet.empty())
                return std::nullopt;
            notice = "工作表 \"" + sheet + "\"";
        }
        return workbook::readSheetIsolated(file, sheet, how);
    }
}

// The blocking problems give each held-back row its reason, which is written with the import's
// column map and the list's fields.
void TFormTavola::offerProblemRows() {
    exchange::RowReasons reasons = exchange::blockingReasons(problems_);
    offerFailedRows(reasons.size(), [&](const std::string& path) {
        exchange::writeProblemRows(importGrid(), importMap_, cdsDataMaster_.fields(), reasons,
                                   path);
    });
}

// problems_ keeps the full set, since goToProblem and the blocking counts read it. Setting the row
// count to 0 first drops the old items. A problem without a column leaves the column cell empty;
// otherwise the cell holds the column letter and, when there is one, the caption in brackets.
// Blocking problems are shown in red.
void TFormTavola::showProblems(const exchange::SheetProblems& problems) {
    problems_ = problems;
    ProblemList->setRowCount(0);
    ProblemList->setRowCount(int(problems_.list.size()));
    for (std::size_t i = 0; i < problems_.list.size(); ++i) {
        const exchange::SheetProblem& p = problems_.list[i];
        std::string column = p.column ? workbook::columnName(std::uint32_t(*p.column)) +
                                            (p.caption.empty() ? "" : "（" + p.caption + "）")
                                      : std::string();
        const std::string cells[] = {std::to_string(p.sheetRow), column, p.value, p.reason};
        for (int c = 0; c < 4; ++c) {
            auto* item = new QTableWidgetItem(QString::fromStdString(cells[c]));
            if (p.blocking)
                item->setForeground(QColor(Qt::red));
            ProblemList->setItem(int(i), c, item);
        }
    }
    ProblemList->resizeColumnsToContents();
    ProblemList->setVisible(!problems_.list.empty());
}

// In full mode the problem's sheet row is matched against the import grid's rows. In list mode the
// sheet row is turned into a key through sheetRowOf_, and the list is searched from the end, where
// appended rows sit. When marked-only hides the row, the mapped index is invalid and nothing is
// selected.
void TFormTavola::goToProblem(int index) {
    if (index < 0 || std::size_t(index) >= problems_.list.size())
        return;
    std::size_t sheetRow = problems_.list[std::size_t(index)].sheetRow;
    if (fullMode()) {
        const workbook::Grid& g = importGrid();
        for (std::size_t r = 0; r < g.rowCount(); ++r)
            if (g.sheetRow(r) == sheetRow)
                return AdvStringGrid1->selectRow(int(r));
        return;
    }
    // A row the import brought is in the list; one it left out is not.
    std::size_t id = cdsDataMaster_.fieldIndex("PROD_ID");
    for (const auto& [key, row] : sheetRowOf_) {
        if (row != sheetRow)
            continue;
        for (std::size_t r = cdsDataMaster_.rowCount(); r-- > 0;)
            if (cdsDataMaster_.row(r).textAt(id) == key) {
                QModelIndex at = markedProxy_->mapFromSource(model_->index(int(r), 0));
                if (at.isValid())
                    DBGrid1->selectRow(at.row());
                return;
            }
    }
    // Reached when no imported key came from that sheet row, because the import left it out.
    showStatus("第 " + std::to_string(sheetRow) + " 列沒有加入清單（見問題）");
}

// The bar uses a 0–1000 scale: 3 MB read of 12 MB gives 250, and a size of 0 gives 0. Below 1 MiB
// the amount is shown as KB rounded up (1,500 bytes shows "2 KB"); above that it is MB to one
// decimal (3,145,728 bytes shows "3.0 MB"). Returning false tells the reader to stop.
bool TFormTavola::readProgress(std::uint64_t read, std::uint64_t size) {
    auto mb = [](std::uint64_t bytes) {
        char b[32];
        if (bytes < (1 << 20))
            std::snprintf(b, sizeof b, "%llu KB", (unsigned long long)(bytes + 1023) / 1024);
        else
            std::snprintf(b, sizeof b, "%.1f MB", double(bytes) / (1 << 20));
        return std::string(b);
    };
    ProgressBar1->setMaximum(1000);
    ProgressBar1->setValue(size ? int(read * 1000 / size) : 0);
    ProgressText->setText(QString::fromStdString(phase_ + "　" + mb(read) + " / " + mb(size)));
    QApplication::processEvents();
    return !cancel_ && !platform::stopRequested();
}

// The refresh runs even when connection() or the check throws, so whatever marks were already set
// are coloured and filtered.
void TFormTavola::SpeedButton6Click() {
    if (fullMode()) {
        prompts_->info("完整模式不需執行此功能.!");
        return;
    }
    Run run(*this, "檢測");
    exchange::CheckResult result;
    {
        RefreshAfter refresh([this] { listChanged(); });
        result =
            exchange::checkList(cdsDataMaster_, connection(),
                                [this](std::size_t p, std::size_t m) { return progress(p, m); });
    }
    showStatus("檢測 " + grouped(result.rows) + " 筆：分類代號未建檔（紅）" +
               grouped(result.categoryUnknown) + " 筆，商品代號已建檔（紫）" +
               grouped(result.onFile) + " 筆" + (result.cancelled ? "，已取消" : "") + "，費時 " +
               seconds(run.seconds()) + " 秒");
}

// The owner stamp is computed once and handed to whichever of the three save paths the mode and
// the update box select.
void TFormTavola::SpeedButton5Click() {
    std::string owner = exchange::ownerStamp(appFolder_);
    if (fullMode())
        saveFullMode(owner);
    else if (UpdateMode->isChecked())
        updateProducts(owner);
    else
        saveNewProducts(owner);
}

// Nothing happens without an imported file and at least two grid rows. The sheet is checked with
// only PROD_ID required, because products on file need no other fields. An undo sheet always
// clears on empty cells, so applying it restores blank values as well. The undo workbook is
// written before anything is written to the database.
void TFormTavola::updateProducts(const std::string& owner) {
    if (importedFile_.empty() || importGrid().rowCount() < 2) {
        prompts_->info("請先匯入要更新的活頁簿");
        return;
    }
    db::Connection& conn = connection();
    std::vector<dataset::FieldDef> fields = cdsDataMaster_.fields(), check = fields;
    // A product on file needs no owner stamp: only a new one does.
    for (auto& f : check)
        f.required = f.name == "PROD_ID";
    bool emptyClears = EmptyClears->isChecked() || exchange::isUndoSheet(importGrid());
    exchange::UpdatePlan plan;
    {
        Run run(*this, "比對");
        exchange::ColumnMap map = exchange::mapColumns(importGrid(), check);
        exchange::SheetProblems problems = exchange::validateListSheet(
            importGrid(), map, check, exchange::normalSaveRules(conn), &conn);
        plan = exchange::planUpdate(exchange::sheetProducts(importGrid(), map, check, problems),
                                    fields, conn, emptyClears);
        exchange::refuseIncompleteNew(plan, fields, map, problems);
        showProblems(problems);
        showChanges(plan);
    }
    std::string counts = "變更 " + grouped(plan.changed.size()) + " 筆商品（" +
                         grouped(plan.fieldChanges()) + " 個欄位），新增 " +
                         grouped(plan.newProducts.size()) + " 筆，不變 " + grouped(plan.unchanged) +
                         " 筆；空白儲存格" + (emptyClears ? "清除該欄" : "不變更");
    if (!prompts_->confirm("更新預覽：" + counts + "。\n變更列在下方。要寫入資料庫嗎?")) {
        showStatus("更新預覽：" + counts + "（未寫入資料庫）");
        return;
    }
    std::string undo;
    if (!plan.changed.empty()) {
        undo = exchange::undoFileName(importedFile_);
        exchange::writeUndo(plan, fields, undo);
    }
    exchange::UpdateResult result;
    std::optional<std::string> failure;
    {
        Run run(*this, "回存");
        try {
            exchange::applyUpdate(plan, fields, conn, module_->wuid(), owner, result,
                                  [this](std::size_t p, std::size_t m) { return progress(p, m); });
        } catch (const db::DatabaseError& e) {
            failure = db::messageLine(e.what());
        }
        // The list shows the products as they now are; the new ones saved.
        RefreshAfter refresh([this] { listChanged(); });
        // Only a write that did not fail removes the new products from the unsaved set; they are
        // keyed by their first value, as showChanges shows them.
        if (!failure)
            for (const auto& p : plan.newProducts)
                unsavedImports_.erase(db::toText(p.values[0]));
        // Rerunning the list's own statements brings in the values now in the database.
        cdsDataMaster_.reopenWith(cdsDataMaster_.commandTexts());
    }
    exchange::SheetProblems conflicts;
    // Each conflict becomes a blocking problem under the product-number heading, so it appears in
    // the problem list with its sheet row and reason.
    for (const auto& c : result.conflicts)
        conflicts.list.push_back({c.sheetRow, std::size_t(0), "商品編號", c.key, c.reason, true});
    if (!conflicts.list.empty())
        showProblems(conflicts);
    std::string status =
        "更新：變更 " + grouped(result.updated) + " 筆，新增 " + grouped(result.inserted) + " 筆";
    if (!result.conflicts.empty())
        status += "，衝突 " + grouped(result.conflicts.size()) + " 筆（未存入，列在下方）";
    if (!undo.empty())
        status += "；還原檔：" + undo;
    showStatus(status);
    if (failure)
        prompts_->error("商品編號 " + result.failedKey.value_or("") + "：" + *failure);
}

// One change row for each changed field of a product on file, and one row for each new product
// with empty values.
void TFormTavola::showFullModeChanges(const exchange::FullModePlan& plan) {
    std::vector<ChangeRow> rows;
    for (const auto& c : plan.changed)
        for (const auto& f : c.fields)
            rows.push_back({c.key, f.caption, f.before, f.after});
    for (const auto& [key, sheetRow] : plan.newProducts)
        rows.push_back({key, "（新商品）", "", ""});
    showChangeRows(rows);
}

// Changed fields are shown under the list field's label. For a new product, the key and the
// new-value column come from its values at index 0 and index 2.
void TFormTavola::showChanges(const exchange::UpdatePlan& plan) {
    const auto& fields = cdsDataMaster_.fields();
    std::vector<ChangeRow> rows;
    for (const auto& p : plan.changed)
        for (const auto& f : p.changes)
            rows.push_back(
                {p.key, fields[f.field].label(), db::toText(f.before), db::toText(f.after)});
    for (const auto& p : plan.newProducts)
        rows.push_back({db::toText(p.values[0]), "（新商品）", "", db::toText(p.values[2])});
    showChangeRows(rows);
}

// Each ChangeRow supplies the four cells in column order. The table is hidden when there is
// nothing to preview.
void TFormTavola::showChangeRows(const std::vector<ChangeRow>& rows) {
    ChangeList->setRowCount(0);
    ChangeList->setRowCount(int(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < 4; ++c)
            ChangeList->setItem(
                int(r), c, new QTableWidgetItem(QString::fromStdString(rows[r][std::size_t(c)])));
    ChangeList->resizeColumnsToContents();
    ChangeList->setVisible(!rows.empty());
}

// The preview and confirmation appear only when products on file would change; a sheet of new
// products alone is written at once. The status is set by a RefreshAfter, so partial counts are
// shown even when the upsert throws. Failed rows go to the log under a heading, and the sheet rows
// left unsaved are offered as a workbook.
void TFormTavola::saveFullMode(const std::string& owner) {
    db::Connection& conn = connection();
    // What the upsert will change in products on file is shown and asked
    // first; their values before go to an undo workbook.
    exchange::FullModePlan plan;
    {
        Run run(*this, "比對");
        plan = exchange::planFullMode(importGrid(), conn);
    }
    std::string undo;
    if (!plan.changed.empty()) {
        showFullModeChanges(plan);
        std::string counts = "更新 " + grouped(plan.changed.size()) + " 筆已建檔商品（" +
                             grouped(plan.fieldChanges()) + " 個欄位），新增 " +
                             grouped(plan.newProducts.size()) + " 筆，不變 " +
                             grouped(plan.unchanged) + " 筆";
        if (!prompts_->confirm("回存預覽（完整模式）：" + counts +
                               "。\n變更列在下方。要寫入資料庫嗎?")) {
            showStatus("回存預覽（完整模式）：" + counts + "（未寫入資料庫）");
            return;
        }
        undo = exchange::undoFileName(importedFile_);
        exchange::writeFullModeUndo(plan, undo);
    }
    exchange::UpsertResult result;
    {
        Run run(*this, "回存");
        auto status = [&] {
            showStatus("回存（完整模式）：新增 " + grouped(result.inserted) + " 筆，更新 " +
                       grouped(result.updated) + " 筆，失敗 " + grouped(result.failed.size()) +
                       " 筆" +
                       (result.blank ? "，略過空白列 " + grouped(result.blank) + " 列" : "") +
                       (result.cancelled ? "，已取消" : "") + "，費時 " + seconds(run.seconds()) +
                       " 秒" + (undo.empty() ? "" : "；還原檔：" + undo));
        };
        RefreshAfter refresh([&] { status(); });
        conn.open();
        exchange::upsertFullMode(importGrid(), conn, owner, result,
                                 [this](std::size_t p, std::size_t m) { return progress(p, m); });
    }
    if (!result.failed.empty()) {
        failureHeading();
        for (const auto& f : result.failed)
            Memo1->appendPlainText(QString::fromStdString(exchange::failureText(f)));
        Memo1->show();
    }
    std::string warning = result.refreshWarning.empty() ? "" : "\n" + result.refreshWarning;
    auto unsaved = exchange::unsavedSheetRows(importGrid(), result);
    if (result.cancelled)
        prompts_->info("回存已停止（完整模式）：新增 " + grouped(result.inserted) + " 筆，更新 " +
                       grouped(result.updated) + " 筆；" + grouped(unsaved.size()) +
                       " 列沒有存入。");
    else if (result.failed.empty())
        prompts_->info("OK" + warning);
    else
        prompts_->info("OK\n" + std::to_string(result.failed.size()) +
                       " 筆轉檔失敗，清單列於視窗下方。" + warning);
    offerFailedRows(unsaved.size(), [&](const std::string& path) {
        exchange::writeFailedSheetRows(importGrid(), unsaved, path);
    });
}

// A db::DatabaseError with failedRow set is a failing product: it is kept and reported. Any other
// database error is rethrown to guarded. The status is set inside the run so its time covers the
// whole save.
void TFormTavola::saveNewProducts(const std::string& owner) {
    db::Connection& conn = connection();
    exchange::SaveResult result;
    std::optional<db::DatabaseError> failure;
    {
        Run run(*this, "回存");
        try {
            conn.open(); // the module's owner identifier is loaded on connect
            exchange::saveNewProducts(
                cdsDataMaster_, conn, module_->wuid(), owner, result,
                [this](std::size_t p, std::size_t m) { return progress(p, m); });
        } catch (const db::DatabaseError& e) {
            if (!result.failedRow)
                throw; // not a product's error (the connection, a refresh)
            failure = e;
        }
        showStatus("回存：已存 " + grouped(result.saved) + " 筆新商品，略過 " +
                   grouped(result.skipped) + " 筆（已建檔）" +
                   (failure            ? "，在下一筆停止"
                    : result.cancelled ? "，已取消"
                                       : "") +
                   "，費時 " + seconds(run.seconds()) + " 秒");
    }
    // The imported rows before the place where the save ended are on file now.
    std::size_t reached = result.failedRow   ? *result.failedRow
                          : result.cancelled ? result.rows
                                             : cdsDataMaster_.rowCount();
    std::size_t id = cdsDataMaster_.fieldIndex("PROD_ID");
    for (std::size_t r = 0; r < reached; ++r)
        unsavedImports_.erase(db::toText(cdsDataMaster_.row(r)[id]));
    if (!failure && !result.cancelled) {
        prompts_->warning("資料匯入完成..!" +
                          (result.refreshWarning.empty() ? "" : "\n" + result.refreshWarning));
        return;
    }
    // The rows still left are the imported keys that are in the unsaved set; on a failure, they
    // carry its first message line.
    auto unsaved = exchange::unsavedRows(
        cdsDataMaster_, result, failure ? db::messageLine(failure->what()) : "",
        [&](std::size_t r) {
            return unsavedImports_.count(db::toText(cdsDataMaster_.row(r)[id])) > 0;
        });
    if (failure) {
        // The product that stopped the save: where it came from, why, and
        // how many were saved before it.
        prompts_->error(platform::errorWithClass("DatabaseError",
                                                 placeOf(*result.failedRow) + failure->what()) +
                        "\n（停止前已存 " + grouped(result.saved) + " 筆商品）");
    } else {
        prompts_->info("回存已停止：已存 " + grouped(result.saved) + " 筆新商品，略過 " +
                       grouped(result.skipped) + " 筆（已建檔）；" + grouped(unsaved.size()) +
                       " 筆匯入的商品沒有存入。");
    }
    offerFailedRows(unsaved.size(), [&](const std::string& path) {
        exchange::writeFailedProducts(cdsDataMaster_, unsaved, path);
    });
}

// The dialog follows its protocol: created by init, filled, shown with SHOW, and read at once. The
// list is refreshed even after a cancel. Unsaved imports are asked about only after the user has
// confirmed the search, and the reopen runs inside a refresh so the grid matches whatever the list
// now holds.
void TFormTavola::SpeedButton2Click() {
    std::string select = exchange::selectList(cdsDataMaster_);
    DS_Search.dataSet = &cdsDataMaster_;
    TFormSearchData* dialog = TFormSearchData::init(appFolder_, prompts_, this);
    dialog->setConnection(SQLQuery1.connection());
    dialog->DS = &DS_Search;
    dialog->sTableName = "PRODUCT";
    dialog->TB = &cdsDataMaster_;
    dialog->sSelectField = select;
    dialog->sSQLString = " ORDER BY PROD_ID";
    bool confirmed = dialog->SHOW();
    listChanged(); // the dialog may have sorted the list
    if (!confirmed)
        return;
    std::string searched = dialog->GetSQLText();
    std::vector<std::string> ids = text::splitLines(dialog->GetMutiValue("PROD_ID"));
    DS_Search.dataSet = &cdsDataMaster_;
    // The picked rows win over the search; with neither, the list reopens with
    // its previous statement.
    std::vector<std::string> statements = !ids.empty() ? exchange::selectedProductsSql(select, ids)
                                          : !searched.empty() ? std::vector<std::string>{searched}
                                                              : cdsDataMaster_.commandTexts();
    if (!dropUnsavedImports())
        return;
    // The list is replaced only once the new rows have been read: a failing
    // statement leaves the list (and rows imported into it) as it was.
    {
        RefreshAfter refresh([this] { listChanged(); });
        cdsDataMaster_.reopenWith(statements);
    }
    showStatus("條件篩選：共 " + grouped(cdsDataMaster_.rowCount()) + " 筆商品");
}
