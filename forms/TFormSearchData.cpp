/*
 * Runs a modal search dialog over a record set: the caller's rows (TB) are shown first, and a
 * search shows the rows of a query built in CDS_Query instead. The user composes conditions from a
 * column, a match mode, a keyword and a connective into `conditions`, shown in a small grid, and
 * SpeedButton1Click turns them into the query text. Window size, position, column and match mode
 * are read from settings at the first show and stored on close, together with the result grid's
 * column order, widths and visibility. For PRODUCT, the stock line of the current or clicked
 * product is shown in Memo1. SHOW returns whether the user confirmed, and GetValue, GetValues,
 * GetMutiValue and GetSQLText read the shown rows.
 */
#include "TFormSearchData.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>
#include <filesystem>
#include <set>

#include "platform/text/Text.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/RecordSetModel.h"
#include "search/ProductStock.h"
#include "search/SearchSettings.h"

// Set by init and cleared by the destructor, but only while it still points at the instance being
// destroyed.
TFormSearchData* FormSearchData = nullptr;

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

QToolButton* toolButton(const char* caption, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(QString::fromUtf8(caption));
    b->setAutoRaise(true);
    return b;
}

// Two characters wide: the condition panel fits a screen 800 pixels wide.
QPushButton* navButton(const char* caption, const char* hint, QWidget* parent) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setToolTip(QString::fromUtf8(hint));
    b->setAutoDefault(false);
    b->setFixedWidth(48);
    return b;
}

} // namespace

// The widgets are built first because ComboBox1's filter and setConnectives need RadioGroup2 and
// conditionModel_, and connectHandlers needs every control. CDS_Query has no connection until
// setConnection is called.
TFormSearchData::TFormSearchData(std::string appFolder, platform::Prompts* prompts, QWidget* parent)
    : QDialog(parent), appFolder_(std::move(appFolder)), prompts_(prompts) {
    setWindowTitle(QString::fromUtf8("資料查詢擷取"));
    setModal(true);
    ui::useSuiteFont(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    root->addWidget(buildConditionPanel());
    root->addLayout(buildResultArea(), 1);
    root->addLayout(buildBottomRow());
    ComboBox1->installEventFilter(this);
    CDS_Query.setConnection(nullptr);
    setConnectives();

    connectHandlers();
}

// Two rows: what a condition is made of, then what to do with it.
QFrame* TFormSearchData::buildConditionPanel() {
    Panel1 = new QFrame(this);
    Panel1->setAutoFillBackground(true);
    QPalette white = Panel1->palette();
    white.setColor(QPalette::Window, Qt::white);
    Panel1->setPalette(white);
    auto* rows = new QVBoxLayout(Panel1);
    auto* panel = new QHBoxLayout;
    auto* actions = new QHBoxLayout;
    rows->addLayout(panel);
    rows->addLayout(actions);
    buildConditionRow(panel);
    buildActionRow(actions);
    return Panel1;
}

// The column, the match mode, the keyword and how it joins the others.
void TFormSearchData::buildConditionRow(QHBoxLayout* panel) {
    auto* columnBox = new QVBoxLayout;
    auto* columnLabel = new QLabel(QString::fromUtf8("搜尋欄位選擇"), Panel1);
    columnLabel->setStyleSheet("color: blue");
    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setMinimumWidth(140);
    columnBox->addWidget(columnLabel);
    columnBox->addWidget(ComboBox1);
    panel->addLayout(columnBox);

    RadioGroup1 = new QGroupBox(Panel1);
    auto* matchLayout = new QHBoxLayout(RadioGroup1);
    // The button ids 0, 1 and 2 follow the order of the captions. They are what matchMode returns,
    // what is stored as the settings' radio value and what is cast to search::MatchMode.
    matchGroup = new QButtonGroup(this);
    int id = 0;
    for (const char* m : {"完全", "字首", "其中有"}) {
        auto* rb = new QRadioButton(QString::fromUtf8(m), RadioGroup1);
        matchGroup->addButton(rb, id++);
        matchLayout->addWidget(rb);
        rb->installEventFilter(this);
    }
    matchGroup->button(0)->setChecked(true);
    panel->addWidget(RadioGroup1);

    Edit1 = new QLineEdit(Panel1);
    Edit1->setToolTip(QString::fromUtf8("輸入關鍵字後按 Enter 尋找"));
    Edit1->setPlaceholderText(QString::fromUtf8("輸入關鍵字後按 Enter 尋找"));
    Edit1->installEventFilter(this);
    panel->addWidget(Edit1, 1);

    RadioGroup2 = new QGroupBox(Panel1);
    // This layout is left empty; setConnectives adds the connective buttons to it.
    new QHBoxLayout(RadioGroup2);
    connectiveGroup = new QButtonGroup(this);
    panel->addWidget(RadioGroup2);
}

// Add, search and reset; the conditions so far; the navigation buttons and
// the stock of the current row.
void TFormSearchData::buildActionRow(QHBoxLayout* actions) {
    SpeedButton3 = toolButton("加入條件", Panel1);
    SpeedButton1 = toolButton("開始尋找", Panel1);
    SpeedButton2 = toolButton("條件重設", Panel1);
    SpeedButton2->setToolTip(QString::fromUtf8("重設條件"));
    actions->addWidget(SpeedButton3);
    actions->addWidget(SpeedButton1);
    actions->addWidget(SpeedButton2);

    DBGridSQL = new QTableView(Panel1);
    conditionModel_ = new ui::RecordSetModel(&conditions.CDS_SQL, this);
    DBGridSQL->setModel(conditionModel_);
    DBGridSQL->horizontalHeader()->hide();
    DBGridSQL->verticalHeader()->hide();
    DBGridSQL->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGridSQL->setFixedSize(260, 60);
    // Of the condition list, the column's caption, the condition as composed
    // and the keyword are shown.
    const dataset::RecordSet& list = conditions.CDS_SQL;
    // These columns are looked up by name in the condition list, so they must exist there.
    for (const char* hidden : {"recid", "SQL_WHERE", "Col_Name"})
        DBGridSQL->setColumnHidden(int(list.fieldIndex(hidden)), true);
    for (const char* shown : {"Col_DisplayName", "SQL_GEN"})
        DBGridSQL->setColumnWidth(int(list.fieldIndex(shown)), 80);
    actions->addWidget(DBGridSQL);

    auto* nav = new QVBoxLayout;
    auto* navRow = new QHBoxLayout;
    dbSBtnFirst = navButton("首筆", "首筆記錄", Panel1);
    dbSBtnPrior = navButton("前筆", "前筆記錄", Panel1);
    dbSBtnNext = navButton("次筆", "次筆記錄", Panel1);
    dbSBtnLast = navButton("末筆", "末筆記錄", Panel1);
    for (auto* b : {dbSBtnFirst, dbSBtnPrior, dbSBtnNext, dbSBtnLast})
        navRow->addWidget(b);
    nav->addLayout(navRow);
    Memo1 = new QPlainTextEdit(Panel1);
    Memo1->setReadOnly(true);
    Memo1->setFixedHeight(28);
    Memo1->setStyleSheet("background-color: rgb(221, 219, 253)");
    Memo1->setPlainText("");
    nav->addWidget(Memo1);
    actions->addLayout(nav);
    actions->addStretch();
}

QHBoxLayout* TFormSearchData::buildResultArea() {
    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(8, 4, 8, 4);
    DBGrid1 = new QTableView(this);
    // No record set until showDataSet is called; opening gives it TB and a search gives it
    // CDS_Query.
    resultModel_ = new ui::RecordSetModel(nullptr, this);
    DBGrid1->setModel(resultModel_);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    DBGrid1->setShowGrid(false);
    DBGrid1->setAlternatingRowColors(true);
    QPalette alt = DBGrid1->palette();
    alt.setColor(QPalette::AlternateBase, QColor(255, 255, 128));
    DBGrid1->setPalette(alt);
    DBGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    DBGrid1->horizontalHeader()->setSectionsClickable(true);
    DBGrid1->horizontalHeader()->setSectionsMovable(true);
    DBGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    DBGrid1->verticalHeader()->setDefaultSectionSize(20);
    DBGrid1->installEventFilter(this);
    DBGrid1->viewport()->installEventFilter(this);
    // A change of the grid's current row moves the shown set's cursor to match; see
    // currentRowChanged.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { currentRowChanged(); });
    middle->addWidget(DBGrid1);
    return middle;
}

QHBoxLayout* TFormSearchData::buildBottomRow() {
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(8, 4, 8, 8);
    SearchEdit1 = new QLineEdit(this);
    SearchEdit1->setMaximumWidth(200);
    bottom->addWidget(SearchEdit1);
    bottom->addStretch();
    BTCMDOK = new QPushButton(QString::fromUtf8("確定&Y"), this);
    BDCMDNOT = new QPushButton(QString::fromUtf8("取消&C"), this);
    BTCMDOKALL = new QPushButton(QString::fromUtf8("全選"), this);
    BTCMDCLRALL = new QPushButton(QString::fromUtf8("重選"), this);
    for (auto* b : {BTCMDOK, BDCMDNOT, BTCMDOKALL, BTCMDCLRALL}) {
        b->setAutoDefault(false);
        bottom->addWidget(b);
    }
    return bottom;
}

void TFormSearchData::connectHandlers() {
    // Each handler wired here runs through guarded, so anything it throws is handled by
    // ui::guarded with prompts_ rather than leaving the slot.
    auto wire = [this](auto* sender, auto signal, void (TFormSearchData::*slot)()) {
        connect(sender, signal, this, [this, slot] { guarded([this, slot] { (this->*slot)(); }); });
    };
    wire(SpeedButton3, &QToolButton::clicked, &TFormSearchData::SpeedButton3Click);
    wire(SpeedButton1, &QToolButton::clicked, &TFormSearchData::SpeedButton1Click);
    wire(SpeedButton2, &QToolButton::clicked, &TFormSearchData::SpeedButton2Click);
    wire(BTCMDOK, &QPushButton::clicked, &TFormSearchData::confirm);
    wire(BDCMDNOT, &QPushButton::clicked, &TFormSearchData::cancel);
    connect(BTCMDOKALL, &QPushButton::clicked, DBGrid1, &QTableView::selectAll);
    connect(BTCMDCLRALL, &QPushButton::clicked, DBGrid1, &QTableView::clearSelection);
    connect(DBGrid1, &QTableView::doubleClicked, this, [this] { confirm(); });
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int c) { guarded([this, c] { titleClicked(c); }); });
    connect(SearchEdit1, &QLineEdit::textEdited, this,
            [this](const QString& t) { incrementalSearch(t); });
    // Steps the shown set's cursor, then moves the grid's current index to the same row so the
    // grid and the set agree. It does nothing when no set is shown or the set is empty.
    auto move = [this](void (dataset::RecordSet::*step)()) {
        if (!shown() || shown()->isEmpty())
            return;
        (shown()->*step)();
        DBGrid1->setCurrentIndex(resultModel_->index(int(shown()->recNo()), 0));
        updateNavigation();
    };
    connect(dbSBtnFirst, &QPushButton::clicked, this, [move] { move(&dataset::RecordSet::first); });
    connect(dbSBtnPrior, &QPushButton::clicked, this, [move] { move(&dataset::RecordSet::prior); });
    connect(dbSBtnNext, &QPushButton::clicked, this, [move] { move(&dataset::RecordSet::next); });
    connect(dbSBtnLast, &QPushButton::clicked, this, [move] { move(&dataset::RecordSet::last); });
    // The signal is application-wide; radioLeft keeps only the moves inside this dialog.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget* was, QWidget* now) { radioLeft(was, now); });
}

TFormSearchData::~TFormSearchData() {
    if (FormSearchData == this)
        FormSearchData = nullptr;
    delete DBGrid1;
    delete DBGridSQL;
}

TFormSearchData* TFormSearchData::init(std::string appFolder, platform::Prompts* prompts,
                                       QWidget* parent) {
    FormSearchData = new TFormSearchData(std::move(appFolder), prompts, parent);
    return FormSearchData;
}

void TFormSearchData::setConnection(db::Connection* c) {
    CDS_Query.setConnection(c);
}

void TFormSearchData::guarded(const std::function<void()>& handler) {
    ui::guarded(prompts_, handler);
}

// With nothing checked, checkedId is -1, which is read as mode 0.
int TFormSearchData::matchMode() const {
    return matchGroup->checkedId() < 0 ? 0 : matchGroup->checkedId();
}

void TFormSearchData::setMatchMode(int index) {
    if (auto* b = matchGroup->button(index))
        b->setChecked(true);
}

std::vector<std::string> TFormSearchData::connectiveItems() const {
    std::vector<std::string> out;
    for (auto* b : connectiveGroup->buttons())
        out.push_back(b->text().toStdString());
    return out;
}

// Rebuilds the connective buttons from conditions.connectiveItems(), checking the first, and
// reloads the condition grid. It is called after every change to `conditions`, so buttons and grid
// show the current list.
void TFormSearchData::setConnectives() {
    for (auto* b : connectiveGroup->buttons()) {
        connectiveGroup->removeButton(b);
        delete b;
    }
    int id = 0;
    for (const auto& item : conditions.connectiveItems()) {
        auto* rb = new QRadioButton(q(item), RadioGroup2);
        rb->installEventFilter(this);
        connectiveGroup->addButton(rb, id++);
        RadioGroup2->layout()->addWidget(rb);
    }
    connectiveGroup->button(0)->setChecked(true);
    conditionModel_->reload();
}

// The flags are cleared so the opening and closing steps run once for this exec. After exec the
// dialog is deleted when control returns to the event loop, so the next search needs a new
// instance from init.
bool TFormSearchData::SHOW() {
    result_ = false; // each use starts with "no"
    opened_ = false;
    closed_ = false;
    exec();
    deleteLater();
    return result_;
}

// showEvent can come again during one exec, for example when the window is restored; opened_ keeps
// the settings from being applied a second time.
void TFormSearchData::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (opened_)
        return; // the opening steps run once per SHOW
    opened_ = true;
    guarded([this] { opening(); });
}

void TFormSearchData::opening() {
    Panel1->setVisible(!iHideSearch);
    QScreen* screen = QApplication::primaryScreen();
    // Without a screen, a 1024×768 area is assumed for both the whole and the available size.
    QRect whole = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    QRect available = screen ? screen->availableGeometry() : whole;
    auto s = search::loadWindowSettings(settingsFile(), sTableName, whole.width(), whole.height());
    // The stored size is the outer size of the window, never more than the
    // screen holds. The frame is subtracted as it is expected now, and the
    // same frame is added back when the size is stored again, so that the
    // size stays what it was even where the frame is known only once the
    // window is on the screen.
    assumedFrame_ = frameMargins();
    QSize frame(assumedFrame_.left() + assumedFrame_.right(),
                assumedFrame_.top() + assumedFrame_.bottom());
    QSize outer(std::min(s.width, available.width()), std::min(s.height, available.height()));
    resize(outer - frame);
    // The window is kept on the available area. With an area from 0 to 1023 wide, an outer width
    // of 800 and a stored left of 500, the left is clamped between 0 and 224 and becomes 224.
    move(std::clamp(s.left, available.left(), available.right() + 1 - outer.width()),
         std::clamp(s.top, available.top(), available.bottom() + 1 - outer.height()));
    // Kept here and applied only after fillColumnLists, because the combo is empty until then.
    rememberedColumn_ = s.combo;
    setMatchMode(s.radio);
    Edit1->setText(q(sSearchWord));
    // TB is shown before the layout is applied, so the header holds TB's columns when they are
    // moved.
    showDataSet(TB);
    if (auto layout = TB ? search::loadGridLayout(layoutFile(), TB->fieldCount())
                         : std::vector<search::GridColumn>{};
        !layout.empty()) {
        auto* header = DBGrid1->horizontalHeader();
        // Each stored column is moved to its stored visual place by field name. A field the set no
        // longer has is skipped, and a stored width of 0 keeps the current width.
        for (std::size_t visual = 0; visual < layout.size(); ++visual) {
            int logical = TB->findField(layout[visual].field);
            if (logical < 0)
                continue;
            header->moveSection(header->visualIndex(logical), int(visual));
            if (layout[visual].width > 0)
                header->resizeSection(logical, layout[visual].width);
            header->setSectionHidden(logical, !layout[visual].visible);
        }
    }
    fillColumnLists();
    // A remembered index outside the list selects nothing (-1).
    ComboBox1->setCurrentIndex(
        rememberedColumn_ >= 0 && rememberedColumn_ < ComboBox1->count() ? rememberedColumn_ : -1);
    // The quick-search box follows the first column of TB until a header click or a search changes
    // it.
    searchField_ = TB && TB->fieldCount() > 0 ? 0 : -1;
    // SQLQuery1 uses the same connection as the query to look up stock.
    SQLQuery1.setConnection(CDS_Query.connection());
    if (!iHideSearch)
        Edit1->setFocus();
    // A keyword given by the caller searches at once.
    if (!Edit1->text().isEmpty())
        SpeedButton1Click();
}

// Both lists take TB's fields in the same order, so a combo index is also the index of that
// field's name in ComboBox2. With no TB both lists stay empty.
void TFormSearchData::fillColumnLists() {
    ComboBox1->clear();
    ComboBox2.clear();
    if (!TB)
        return;
    for (const auto& f : TB->fields()) {
        ComboBox1->addItem(q(f.label()));
        ComboBox2.push_back(f.name);
    }
}

// When DS is set, it is pointed at the same rows as the grid.
void TFormSearchData::showDataSet(dataset::RecordSet* set) {
    if (DS)
        DS->dataSet = set;
    resultModel_->setRecordSet(set);
    updateNavigation();
}

// Without a chosen column nothing is added; without a checked connective "首要" is used.
void TFormSearchData::SpeedButton3Click() {
    int i = ComboBox1->currentIndex();
    if (i < 0 || std::size_t(i) >= ComboBox2.size())
        return; // no column selected: nothing to add
    auto* chosen = connectiveGroup->checkedButton();
    conditions.add(chosen ? chosen->text().toStdString() : "首要", ComboBox2[std::size_t(i)],
                   ComboBox1->itemText(i).toStdString(), search::MatchMode(matchMode()),
                   Edit1->text().toStdString());
    setConnectives();
}

void TFormSearchData::SpeedButton1Click() {
    // The search box stops following a column, because the query's columns may differ from those
    // it followed.
    searchField_ = -1;
    // With no condition yet, the one on screen is added first, which itself adds nothing if no
    // column is chosen.
    if (conditions.count() == 0)
        SpeedButton3Click();
    if (sSelectField.empty())
        sSelectField = " * ";
    queryLines = conditions.composeLines(sSelectField, sTableName, sSQLString);
    CDS_Query.close();
    CDS_Query.setCommandText(text::joinLines(queryLines));
    CDS_Query.open(); // a refused query leaves CDS_Query closed; the handler shows the error
    // The query's columns get the combo captions by position, up to the smaller of the two counts.
    auto titles = [this] {
        for (int i = 0; i < ComboBox1->count() && std::size_t(i) < CDS_Query.fieldCount(); ++i)
            CDS_Query.field(std::size_t(i)).displayLabel = ComboBox1->itemText(i).toStdString();
    };
    titles();
    if (!CDS_Query.isEmpty()) {
        showDataSet(&CDS_Query);
        if (sTableName == "PRODUCT")
            showStock();
    } else {
        // On an empty result, the grid is refreshed only if it already showed the query; otherwise
        // the caller's rows stay on screen.
        if (shown() == &CDS_Query)
            showDataSet(&CDS_Query);
        prompts_->info("找不到該條件資料!");
    }
}

void TFormSearchData::SpeedButton2Click() {
    Edit1->clear();
    showDataSet(TB);
    // The search box follows a column of the rows shown, which are the
    // caller's again: back to their first field, as on opening.
    searchField_ = TB && TB->fieldCount() > 0 ? 0 : -1;
    fillColumnLists();
    conditions.reset();
    setConnectives();
}

void TFormSearchData::confirm() {
    result_ = true;
    accept();
}

void TFormSearchData::cancel() {
    result_ = false;
    reject();
}

// closing runs once, before the dialog closes, whichever way it closes; closed_ stops a second
// done from storing the settings again.
void TFormSearchData::done(int r) {
    if (!closed_) {
        closed_ = true;
        guarded([this] { closing(); });
    }
    QDialog::done(r);
}

QMargins TFormSearchData::frameMargins() const {
    // A window's frame is known once the window system has drawn it; before
    // that the frame of the window it belongs to is the best guess.
    for (const QWidget* w : std::initializer_list<const QWidget*>{this, parentWidget()}) {
        if (w && w->window()->windowHandle()) {
            QMargins m = w->window()->windowHandle()->frameMargins();
            if (!m.isNull())
                return m;
        }
    }
    // Null margins count as unknown, and when neither window knows its frame a zero frame is used.
    return {};
}

// The set of reported files is static, so each file's warning is shown once per run across every
// instance of the dialog. Only std::runtime_error is caught here.
void TFormSearchData::keepSettings(const std::string& file, const std::function<void()>& save) {
    // Said once a run for each file: a folder that cannot be written stays so.
    static std::set<std::string> reported;
    try {
        save();
    } catch (const std::runtime_error& e) {
        if (reported.insert(file).second && prompts_)
            prompts_->warning(std::string(e.what()) + "\n（搜尋視窗的大小與欄位設定這次不會保留）");
    }
}

void TFormSearchData::closing() {
    search::WindowSettings s;
    // The assumed frame taken off in opening is added back. With a frame of 8 pixels on each side,
    // 31 at the top and 8 at the bottom, an inner size of 784×561 is stored as 800×600.
    s.width = width() + assumedFrame_.left() + assumedFrame_.right();
    s.height = height() + assumedFrame_.top() + assumedFrame_.bottom();
    s.top = y();
    s.left = x();
    s.combo = ComboBox1->currentIndex();
    s.radio = matchMode();
    s.edit = Edit1->text().toStdString();
    keepSettings(settingsFile(),
                 [&] { search::saveWindowSettings(settingsFile(), sTableName, s); });
    std::vector<search::GridColumn> layout;
    if (auto* set = shown()) {
        auto* header = DBGrid1->horizontalHeader();
        for (int visual = 0; visual < header->count(); ++visual) {
            int logical = header->logicalIndex(visual);
            // Only header sections that match a field of the shown set are stored, by field name,
            // in visual order.
            if (std::size_t(logical) >= set->fieldCount())
                continue;
            layout.push_back({set->fields()[std::size_t(logical)].name,
                              header->sectionSize(logical), !header->isSectionHidden(logical)});
        }
    }
    keepSettings(layoutFile(), [&] { search::saveGridLayout(layoutFile(), layout); });
    std::error_code ec;
    // Errors from the removal are ignored through ec, including a file that is not there.
    std::filesystem::remove(platform::settingsFolder(appFolder_) + "Search.ini", ec);
    queryLines.clear();
}

std::string TFormSearchData::GetSQLText() const {
    return CDS_Query.commandText().empty() ? std::string() : text::trim(CDS_Query.commandText());
}

// Each selected row moves the set's cursor to it, leaving the cursor on the last one. Every value
// is followed by CRLF, so rows A001 and A002 give "A001\r\nA002\r\n", in the order selectedRows
// returns. No set or no selection gives an empty string.
std::string TFormSearchData::GetMutiValue(const std::string& FNAME) {
    std::string out;
    dataset::RecordSet* set = shown();
    if (!set || !DBGrid1->selectionModel())
        return out;
    for (const QModelIndex& index : DBGrid1->selectionModel()->selectedRows()) {
        set->moveTo(std::size_t(index.row()));
        out += set->asString(FNAME) + "\r\n";
    }
    return out;
}

// Empty when no set is shown or the set has no such field.
std::optional<db::Value> TFormSearchData::GetValue(const std::string& FName) const {
    dataset::RecordSet* set = shown();
    if (!set || set->findField(FName) < 0)
        return std::nullopt;
    return set->value(FName);
}

// The two values are joined as "A|B". When only the second field exists the result is "|B", and
// when neither exists it is empty.
std::string TFormSearchData::GetValues(const std::string& FName1, const std::string& FName2) const {
    dataset::RecordSet* set = shown();
    std::string out;
    if (set && set->findField(FName1) >= 0)
        out = set->asString(FName1);
    if (set && set->findField(FName2) >= 0)
        out += "|" + set->asString(FName2);
    return out;
}

// The set's cursor follows the grid. The quick-search box is refilled with the current row's value
// of the followed column, unless the user is typing in it, so a match does not overwrite what was
// typed.
void TFormSearchData::currentRowChanged() {
    dataset::RecordSet* set = shown();
    if (!set)
        return;
    QModelIndex cur = DBGrid1->currentIndex();
    if (cur.isValid())
        set->moveTo(std::size_t(cur.row()));
    updateNavigation();
    if (searchField_ >= 0 && std::size_t(searchField_) < set->fieldCount() &&
        !SearchEdit1->hasFocus() && !set->isEmpty()) {
        SearchEdit1->setText(q(db::toText(set->row(set->recNo())[std::size_t(searchField_)])));
        SearchEdit1->selectAll();
    }
    if (set == &CDS_Query && sTableName == "PRODUCT")
        guarded([this] { showStock(); });
}

// With one row, or while the set is edited, closed or empty, all four buttons are disabled.
void TFormSearchData::updateNavigation() {
    dataset::RecordSet* set = shown();
    bool usable = set && set->active() && !set->isEmpty() && !set->editing();
    bool atStart = !usable || set->recNo() == 0;
    bool atEnd = !usable || set->recNo() + 1 >= set->rowCount();
    dbSBtnFirst->setEnabled(!atStart);
    dbSBtnPrior->setEnabled(!atStart);
    dbSBtnNext->setEnabled(!atEnd);
    dbSBtnLast->setEnabled(!atEnd);
}

// The stock of a product of the shown rows, bound by its number.
void TFormSearchData::showStock(int row) {
    dataset::RecordSet* set = shown();
    if (sTableName != "PRODUCT" || !set || set->isEmpty() || set->findField("PROD_ID") < 0)
        return;
    std::size_t r =
        row >= 0 && std::size_t(row) < set->rowCount() ? std::size_t(row) : set->recNo();
    Memo1->setPlainText(
        q(search::stockLine(SQLQuery1, db::toText(set->row(r)[set->fieldIndex("PROD_ID")]))));
}

// column is the logical index sent by the header. The shown set is put in the order of that field
// under the index "idIndex", and the quick-search box then follows that column.
void TFormSearchData::titleClicked(int column) {
    dataset::RecordSet* set = shown();
    if (!set || column < 0 || std::size_t(column) >= set->fieldCount())
        return;
    std::string field = set->fields()[std::size_t(column)].name;
    set->setIndexName("idIndex", field);
    resultModel_->reload();
    searchField_ = column;
    SearchEdit1->setFocus();
}

// Finds the first row, in the set's present order, whose value in the followed column starts with
// the typed text, ignoring case; rfind at position 0 is a starts-with test. Typing "ab" finds a
// row holding "ABC". With no match nothing moves.
void TFormSearchData::incrementalSearch(const QString& t) {
    dataset::RecordSet* set = shown();
    if (!set || searchField_ < 0 || std::size_t(searchField_) >= set->fieldCount() || t.isEmpty())
        return;
    std::string wanted = t.toLower().toStdString();
    for (std::size_t r = 0; r < set->rowCount(); ++r) {
        QString v = q(db::toText(set->row(r)[std::size_t(searchField_)])).toLower();
        if (v.toStdString().rfind(wanted, 0) == 0) {
            set->moveTo(r);
            DBGrid1->setCurrentIndex(resultModel_->index(int(r), searchField_));
            return;
        }
    }
}

void TFormSearchData::keywordEnter() {
    if (Edit1->text().isEmpty())
        return;
    // A single condition is dropped so that the search adds the keyword now on screen instead.
    // With two or more, they stay and the keyword is not added.
    if (conditions.count() == 1) {
        conditions.removeAll();
        setConnectives();
    }
    SpeedButton1Click();
    DBGrid1->setFocus();
}

// Leaving either radio group for another control of this dialog, with a
// keyword and a column on screen, runs the search. The focus moving to a
// message box or to another window is not leaving the group.
void TFormSearchData::radioLeft(QWidget* was, QWidget* now) {
    auto inside = [](QWidget* w, QWidget* box) { return w && box->isAncestorOf(w); };
    if (!isVisible() || !was || !now || now->window() != this || was->window() != this)
        return;
    for (QGroupBox* box : {RadioGroup1, RadioGroup2})
        if (inside(was, box) && !inside(now, box) && !Edit1->text().isEmpty() &&
            !ComboBox1->currentText().isEmpty())
            guarded([this] { SpeedButton1Click(); });
}

// Enter in the keyword box searches, Enter in the column list moves to the grid, Escape in the
// column list closes the dialog as cancelled, and Enter in the grid confirms. Returning true keeps
// the key from reaching the dialog's own handling.
bool TFormSearchData::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        if (o == Edit1 && enter) {
            guarded([this] { keywordEnter(); });
            return true;
        }
        if (o == ComboBox1 && enter) {
            DBGrid1->setFocus();
            return true;
        }
        if (o == ComboBox1 && k->key() == Qt::Key_Escape) {
            reject();
            return true;
        }
        if (o == DBGrid1 && enter) {
            confirm();
            return true;
        }
    }
    // The press comes before the grid moves to the row under the pointer:
    // that row is the one whose stock is shown.
    if (o == DBGrid1->viewport() && e->type() == QEvent::MouseButtonPress) {
        QModelIndex at = DBGrid1->indexAt(static_cast<QMouseEvent*>(e)->position().toPoint());
        guarded([this, at] { showStock(at.isValid() ? at.row() : -1); });
    }
    return QDialog::eventFilter(o, e);
}

// Escape is swallowed here, so the dialog closes on Escape only from the column list's filter.
void TFormSearchData::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}
