/*
 * Shows the backup page: the backup settings, one list each of automatic and manual backups, and a
 * recovery guide with the storage path. The state lives in a BackupSettingsModel: the controls
 * call the model, and its stateChanged signal leads to refresh, which writes the state into the
 * widgets and opens the alerts the model asks for. While refresh runs, syncing_ keeps the widgets'
 * own signals from being taken for the user's edits. Both tables share one selection, kept in the
 * model as a set of paths.
 */
#include "settings/BackupSettings.h"

#include "backup/BackupSettingsModel.h"
#include "foundation/Localization.h"
#include "settings/SettingsForm.h"
#include "viewkit/SymbolIcons.h"
#include "viewkit/TextStyles.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace qv {

namespace {

const QColor kOrange(0xff, 0x95, 0x00);
const QColor kBlue(0x00, 0x7a, 0xff);
const QColor kGreen(0x34, 0xc7, 0x59);

QFont medium(QFont f)
{
    f.setWeight(QFont::Medium);
    return f;
}

QFont caption()
{
    return TextStyles::footnote();
}

// Plain text format keeps characters such as < in a text from being read as markup.
QLabel *label(const QString &text, const QFont &font, QWidget *parent = nullptr)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(font);
    return l;
}

// Changes the label it is given and returns the same pointer, so that it can wrap a label() call
// inside a larger expression.
QLabel *tinted(QLabel *l, const QColor &color)
{
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

// The size is in logical pixels; the parent's pixel ratio is passed along for drawing, or 1.0 when
// there is no parent to ask.
QLabel *symbol(const char *name, const QColor &color, int size, QWidget *parent = nullptr)
{
    auto *l = new QLabel(parent);
    const qreal ratio = parent ? parent->devicePixelRatioF() : 1.0;
    l->setPixmap(SymbolIcons::tinted(QString::fromLatin1(name), QSize(size, size), color, ratio));
    l->setFixedSize(size, size);
    return l;
}

// A row of a symbol and a text, the way the page heads its notes and steps.
QWidget *headingRow(const char *symbolName, const QColor &symbolColor, QLabel *text)
{
    auto *row = new QWidget;
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    h->addWidget(symbol(symbolName, symbolColor, 16, row));
    h->addWidget(text, 1);
    return row;
}

// A rounded panel tinted with a colour at a low opacity.
class TintedPanel : public QWidget {
public:
    TintedPanel(const QColor &color, qreal opacity) : color_(color)
    {
        // The opacity goes into the colour's alpha channel, so the panel lets its background show
        // through: 0.05 is an alpha of about 13 out of 255.
        color_.setAlphaF(float(opacity));
        auto *v = new QVBoxLayout(this);
        v->setContentsMargins(12, 8, 12, 8);
        v->setSpacing(8);
    }
    // The cast holds because the constructor installs a QVBoxLayout; replacing the panel's layout
    // with another kind would break it.
    QVBoxLayout *box() const { return static_cast<QVBoxLayout *>(layout()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }

private:
    QColor color_;
};

// The digit of a recovery step on a blue circle.
class NumberBadge : public QWidget {
public:
    // Width and height must stay equal, because the ellipse is drawn to fill the widget and would
    // otherwise not be a circle.
    explicit NumberBadge(QString digit) : digit_(std::move(digit)) { setFixedSize(20, 20); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawEllipse(rect());
        QFont f = caption();
        f.setBold(true);
        p.setFont(f);
        // The pen was switched off so that the circle has no outline; without a new one the digit
        // would not be drawn.
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, digit_);
    }

private:
    QString digit_;
};

// The title and the description are text keys, looked up here, while the digit is shown as given.
// The row has no parent yet; the layout it is added to gives it one.
QWidget *recoveryStep(const QString &digit, const char *title, const char *description)
{
    auto *row = new QWidget;
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    h->addWidget(new NumberBadge(digit), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(label(settingsText(title), medium(TextStyles::subheadline())));
    QLabel *d = secondaryLabel(settingsText(description));
    d->setFont(caption());
    texts->addWidget(d);
    h->addLayout(texts, 1);
    return row;
}

QFrame *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

// The rows of one backup list: date, version and size with its note below.
class BackupTableModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Replaces the whole list through a model reset, which also clears the view's selection
    // without a selectionChanged signal. refreshBox puts the selection back afterwards from the
    // model's set of paths.
    void setRows(const QList<BackupInfo> &rows)
    {
        beginResetModel();
        rows_ = rows;
        endResetModel();
    }
    const QList<BackupInfo> &rows() const { return rows_; }

    // Rows exist only at the top level; an index of a row has no children, as a table model must
    // report.
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    int columnCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : 3; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        // Roles other than the display text get an empty value, which leaves fonts, colours and
        // alignment to the view and its delegate.
        if (!index.isValid() || index.row() >= rows_.size() || role != Qt::DisplayRole)
            return {};
        const BackupInfo &b = rows_.at(index.row());
        switch (index.column()) {
        case 0:
            return BackupSettingsModel::dateText(b);
        case 1:
            return BackupSettingsModel::versionText(b);
        default:
            return BackupSettingsModel::sizeText(b);
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        // Text keys in column order; they must match the cases in data().
        static const char *const titles[] = {"date", "app_version", "size"};
        return section >= 0 && section < 3 ? settingsText(titles[section]) : QVariant();
    }

private:
    QList<BackupInfo> rows_;
};

namespace {

// The size cell: the figure, and below it in small orange type what kind of size it is.
class SizeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws the cell in two passes: the style paints the item without text, then the figure and
    // the note are drawn over it on two lines. The row height set in makeBox has to leave room for
    // both.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem o(option);
        initStyleOption(&o, index);
        // Cleared so that the style draws only the background, selection and focus; otherwise the
        // figure would appear twice.
        o.text.clear();
        o.widget->style()->drawControl(QStyle::CE_ItemViewItem, &o, painter, o.widget);
        const QRect r = option.rect.adjusted(4, 2, -4, -2);
        const QFontMetrics top(option.font);
        // The view uses the same painter for other cells, so the font and pen set here have to be
        // undone at the end.
        painter->save();
        painter->setFont(option.font);
        painter->setPen(option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(QRect(r.left(), r.top(), r.width(), top.height()), Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
        painter->setFont(caption());
        painter->setPen(kOrange);
        painter->drawText(QRect(r.left(), r.top() + top.height() + 2, r.width(), QFontMetrics(caption()).height()),
                          Qt::AlignLeft | Qt::AlignVCenter, settingsText("backup_size_note"));
        painter->restore();
    }

};

} // namespace

BackupSettings::BackupSettings(const SettingsPageHost &host, QWidget *parent) : QWidget(parent)
{
    const SettingsServices &s = host.services;
    // The model gets only the services it needs from the host and is created first, because the
    // boxes below connect their controls to it.
    model_ = std::make_unique<BackupSettingsModel>(BackupSettingsModel::Services{s.backupManager, s.defaults, s.updateBackupSettings, s.openFolder});

    SettingsForm *form = addScrollingForm(this);
    auto *titleRow = new QWidget;
    auto *th = new QHBoxLayout(titleRow);
    th->setContentsMargins(0, 0, 0, 0);
    // The title takes the row's room: beside a stretch, a wrapping label is given only its
    // preferred width and breaks a short title in two.
    QLabel *title = label(settingsText("backup_and_recovery"), TextStyles::title());
    title->setObjectName(QStringLiteral("pageTitle"));
    th->addWidget(title, 1);
    // Stands in for the toolbar's small progress indicator while the lists load.
    busy_ = new QProgressBar;
    busy_->setObjectName(QStringLiteral("loadingIndicator"));
    busy_->setRange(0, 0);
    busy_->setFixedSize(60, 8);
    busy_->setTextVisible(false);
    th->addWidget(busy_);
    form->addWidget(titleRow);

    form->addWidget(makeSettingsBox());
    auto_ = makeBox(BackupType::automatic);
    form->addWidget(auto_.group);
    manual_ = makeBox(BackupType::manual);
    form->addWidget(manual_.group);
    form->addWidget(makeRecoveryBox());
    form->addStretch();

    // The platform's refresh key loads the lists again while the page's window has the focus.
    auto *reload = new QShortcut(QKeySequence::Refresh, this);
    connect(reload, &QShortcut::activated, this, [this] { model_->loadBackups(); });
    // Connected only after every box is built, since refresh writes to widgets from all of them.
    // The direct call then shows the model's state before anything has been loaded; loading starts
    // in showEvent.
    connect(model_.get(), &BackupSettingsModel::stateChanged, this, &BackupSettings::refresh);
    refresh();
}

// The model and the page's own widgets go with the page; only the two alerts need a hand, as their
// parent is the window. deleteLater is used so that an alert still busy with an event is not
// destroyed in the middle of it.
BackupSettings::~BackupSettings()
{
    // The alerts belong to the window; they must not act on a page that is gone.
    if (confirm_)
        confirm_->deleteLater();
    if (error_)
        error_->deleteLater();
}

// Builds the note on the technique, the automatic switch with its interval, and the button for a
// backup now. The controls that refresh has to update are kept in members; their values are not
// set here.
QWidget *BackupSettings::makeSettingsBox()
{
    auto *group = new QGroupBox(settingsText("backup_settings"));
    auto *v = new QVBoxLayout(group);
    v->setSpacing(16);

    auto *note = new TintedPanel(kBlue, 0.05);
    note->box()->addWidget(headingRow("camera.metering.spot", kBlue, label(settingsText("snapshot_backup_technology"), medium(TextStyles::headline()))));
    QLabel *desc = secondaryLabel(settingsText("snapshot_technology_description"));
    desc->setFont(TextStyles::subheadline());
    note->box()->addWidget(desc);
    v->addWidget(note);
    v->addWidget(divider());

    auto *automatic = new QVBoxLayout;
    automatic->setSpacing(12);
    automatic->addWidget(label(settingsText("automatic_backup_settings"), medium(TextStyles::subheadline())));
    auto *toggleRow = new QWidget;
    auto *tv = new QVBoxLayout(toggleRow);
    tv->setContentsMargins(0, 0, 0, 0);
    tv->setSpacing(4);
    toggle_ = new QCheckBox(settingsText("enable_auto_backup"));
    toggle_->setObjectName(QStringLiteral("autoBackupToggle"));
    // toggled also fires when refresh sets the box from the model. The syncing_ test stops that
    // value from going back to the model as if the user had chosen it.
    connect(toggle_, &QCheckBox::toggled, this, [this](bool on) {
        if (!syncing_)
            model_->setAutoBackupEnabled(on);
    });
    tv->addWidget(toggle_);
    QLabel *cleanup = secondaryLabel(settingsText("auto_backup_cleanup_description"));
    cleanup->setFont(caption());
    // Sets the text in from the left, so that it reads as belonging to the check box above.
    cleanup->setContentsMargins(22, 0, 0, 0);
    tv->addWidget(cleanup);
    automatic->addWidget(toggleRow);

    intervalRow_ = new QWidget;
    auto *ih = new QHBoxLayout(intervalRow_);
    ih->setContentsMargins(0, 0, 0, 0);
    ih->addWidget(secondaryLabel(settingsText("backup_frequency")), 1);
    interval_ = new QComboBox;
    interval_->setObjectName(QStringLiteral("backupFrequency"));
    interval_->setAccessibleName(settingsText("backup_frequency"));
    // Each entry carries its seconds as item data: refresh finds the entry for the stored interval
    // by that value, and a choice by the user hands the same value to the model.
    for (const BackupSettingsModel::IntervalChoice &c : BackupSettingsModel::intervalChoices())
        interval_->addItem(settingsText(c.key), c.seconds);
    // Only a choice the user makes is saved; a stored interval that is none of the
    // choices shows no entry and stays as it is.
    connect(interval_, &QComboBox::activated, this, [this](int i) { model_->setAutoBackupInterval(interval_->itemData(i).toDouble()); });
    ih->addWidget(interval_);
    automatic->addWidget(intervalRow_);
    v->addLayout(automatic);
    v->addWidget(divider());

    auto *manualRow = new QHBoxLayout;
    auto *mt = new QVBoxLayout;
    mt->setSpacing(4);
    mt->addWidget(label(settingsText("manual_backup_settings"), medium(TextStyles::subheadline())));
    QLabel *now = secondaryLabel(settingsText("create_backup_immediately"));
    now->setFont(caption());
    mt->addWidget(now);
    manualRow->addLayout(mt, 1);
    working_ = new QProgressBar;
    working_->setRange(0, 0);
    working_->setTextVisible(false);
    working_->setFixedSize(40, 8);
    manualRow->addWidget(working_, 0, Qt::AlignVCenter);
    backupNow_ = new QPushButton(settingsText("backup_now"));
    backupNow_->setObjectName(QStringLiteral("backupNow"));
    backupNow_->setDefault(true);
    backupNow_->setIcon(SymbolIcons::icon(QStringLiteral("plus.circle.fill")));
    connect(backupNow_, &QPushButton::clicked, this, [this] { model_->triggerManualBackup(); });
    manualRow->addWidget(backupNow_, 0, Qt::AlignVCenter);
    v->addLayout(manualRow);
    return group;
}

// Builds one list's group with a stack of three pages: 0 loading, 1 the table with its buttons, 2
// the empty note. refreshBox chooses by these numbers, so the order of the addWidget calls on the
// stack matters. The Box is returned by value, so the lambdas capture the type and look the box up
// when they run; a reference to the local b would dangle.
BackupSettings::Box BackupSettings::makeBox(BackupType type)
{
    const bool automatic = type == BackupType::automatic;
    Box b;
    b.group = new QGroupBox;
    b.group->setObjectName(automatic ? QStringLiteral("automaticBackups") : QStringLiteral("manualBackups"));
    auto *v = new QVBoxLayout(b.group);
    b.body = new QStackedWidget;
    v->addWidget(b.body);

    auto *loading = new QWidget;
    auto *lv = new QVBoxLayout(loading);
    auto *spinner = new QProgressBar;
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(120);
    lv->addWidget(spinner, 0, Qt::AlignHCenter);
    lv->addWidget(secondaryLabel(settingsText("loading")), 0, Qt::AlignHCenter);
    b.body->addWidget(loading);

    auto *tablePage = new QWidget;
    auto *tpv = new QVBoxLayout(tablePage);
    tpv->setSpacing(12);
    b.table = new QTableView;
    b.table->setObjectName(automatic ? QStringLiteral("automaticTable") : QStringLiteral("manualTable"));
    // setModel does not take ownership, so the table is made the parent and deletes the rows with
    // itself. The same goes for the size delegate below.
    b.rows = new BackupTableModel(b.table);
    b.table->setModel(b.rows);
    b.table->setItemDelegateForColumn(2, new SizeDelegate(b.table));
    b.table->setSelectionBehavior(QAbstractItemView::SelectRows);
    b.table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The view must keep the list's order, because row numbers are used as positions in the list
    // of backups.
    b.table->setSortingEnabled(false);
    b.table->verticalHeader()->hide();
    // Room for the two lines of the size cell. With lines of 16 and 13 pixels the row is 37 high;
    // the delegate uses 2 + 16 + 2 + 13 + 2 = 35 of it.
    b.table->verticalHeader()->setDefaultSectionSize(QFontMetrics(b.table->font()).height() + QFontMetrics(caption()).height() + 8);
    b.table->setShowGrid(false);
    b.table->setAlternatingRowColors(true);
    b.table->setMinimumHeight(200);
    b.table->setMaximumHeight(400);
    b.table->horizontalHeader()->setMinimumSectionSize(80);
    b.table->setColumnWidth(0, 150);
    b.table->setColumnWidth(1, 80);
    b.table->horizontalHeader()->setStretchLastSection(true);
    b.table->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area the position is given in the viewport's coordinates, which is what indexAt
    // expects and why the viewport, not the table, maps it to the screen. A click below the last
    // row has no valid index and opens no menu.
    connect(b.table, &QTableView::customContextMenuRequested, this, [this, type](const QPoint &pos) {
        QTableView *t = table(type);
        const QModelIndex at = t->indexAt(pos);
        if (at.isValid())
            showRowMenu(type, at.row(), t->viewport()->mapToGlobal(pos));
    });
    // Has to follow setModel, which gives the table a new selection model; a connection made
    // earlier would listen to the wrong object.
    connect(b.table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, type] { selectionEdited(type); });
    tpv->addWidget(b.table);
    auto *actions = new QHBoxLayout;
    actions->addStretch();
    b.showInFinder = new QPushButton(SymbolIcons::icon(QStringLiteral("folder")), settingsText("show_in_finder"));
    b.showInFinder->setObjectName(QStringLiteral("showInFinder"));
    // Hands over this box's list as it is at the time of the click. The delete button below does
    // the same.
    connect(b.showInFinder, &QPushButton::clicked, this, [this, type] { model_->showSelectedInFinder(rowsOf(type)); });
    actions->addWidget(b.showInFinder);
    b.deleteSelected = new QPushButton(SymbolIcons::icon(QStringLiteral("trash")), settingsText("delete_selected"));
    b.deleteSelected->setObjectName(QStringLiteral("deleteSelected"));
    connect(b.deleteSelected, &QPushButton::clicked, this, [this, type] { model_->deleteSelected(rowsOf(type)); });
    actions->addWidget(b.deleteSelected);
    tpv->addLayout(actions);
    b.body->addWidget(tablePage);

    auto *empty = new QWidget;
    auto *ev = new QVBoxLayout(empty);
    ev->setContentsMargins(0, 20, 0, 20);
    ev->setSpacing(8);
    const QColor secondary = secondaryLabel(QString())->palette().color(QPalette::WindowText);
    ev->addWidget(symbol(automatic ? "clock.arrow.circlepath" : "hand.tap", secondary, 28, empty), 0, Qt::AlignHCenter);
    QLabel *none = secondaryLabel(settingsText(automatic ? "no_auto_backups" : "no_manual_backups"));
    none->setAlignment(Qt::AlignHCenter);
    ev->addWidget(none);
    QLabel *hint = automatic ? tinted(label(settingsText("auto_backup_disabled_hint"), caption()), kOrange)
                             : secondaryLabel(settingsText("create_first_backup_hint"));
    hint->setFont(caption());
    hint->setAlignment(Qt::AlignHCenter);
    ev->addWidget(hint);
    // Only the automatic box's hint is remembered: refresh shows it while automatic backups are
    // off. The manual box's hint stays visible on its empty page.
    if (automatic)
        disabledHint_ = hint;
    b.body->addWidget(empty);
    return b;
}

// The guide and the notice are fixed texts; only the path and its button depend on the model, so
// these two are kept in members and filled by refresh.
QWidget *BackupSettings::makeRecoveryBox()
{
    auto *group = new QGroupBox(settingsText("recovery_and_troubleshooting"));
    auto *v = new QVBoxLayout(group);
    v->setSpacing(20);

    auto *guide = new QVBoxLayout;
    guide->setSpacing(12);
    guide->addWidget(headingRow("arrow.counterclockwise.circle", kGreen, label(settingsText("recovery_guide"), medium(TextStyles::subheadline()))));
    auto *steps = new QVBoxLayout;
    steps->setSpacing(8);
    steps->addWidget(recoveryStep(QStringLiteral("1"), "recovery_prepare", "recovery_prepare_desc"));
    steps->addWidget(recoveryStep(QStringLiteral("2"), "recovery_replace_files", "recovery_replace_files_desc"));
    steps->addWidget(recoveryStep(QStringLiteral("3"), "recovery_restart_app", "recovery_restart_app_desc"));
    guide->addLayout(steps);
    v->addLayout(guide);

    auto *notice = new TintedPanel(kOrange, 0.10);
    notice->box()->addWidget(headingRow("exclamationmark.triangle", kOrange, tinted(label(settingsText("recovery_notice"), medium(TextStyles::subheadline())), kOrange)));
    QLabel *nd = secondaryLabel(settingsText("recovery_notice_desc"));
    nd->setFont(caption());
    notice->box()->addWidget(nd);
    v->addWidget(notice);
    v->addWidget(divider());

    auto *location = new QVBoxLayout;
    location->setSpacing(8);
    location->addWidget(label(settingsText("storage_location"), medium(TextStyles::subheadline())));
    auto *row = new QHBoxLayout;
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(caption().pointSizeF());
    storePath_ = secondaryLabel(QString());
    storePath_->setObjectName(QStringLiteral("storePath"));
    storePath_->setFont(mono);
    // Keeps a long path from stretching the page: with a line spacing of 15 pixels the label is at
    // most 45 high.
    storePath_->setMaximumHeight(QFontMetrics(mono).lineSpacing() * 3);
    // Lets the user select the path with the mouse to copy it.
    storePath_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(storePath_, 1);
    openStore_ = new QPushButton(SymbolIcons::icon(QStringLiteral("folder")), settingsText("open_in_finder"));
    openStore_->setObjectName(QStringLiteral("openInFinder"));
    connect(openStore_, &QPushButton::clicked, this, [this] { model_->openStoreDirectory(); });
    row->addWidget(openStore_, 0, Qt::AlignVCenter);
    location->addLayout(row);
    v->addLayout(location);
    return group;
}

QTableView *BackupSettings::table(BackupType type) const
{
    return box(type).table;
}

QPushButton *BackupSettings::showInFinderButton(BackupType type) const
{
    return box(type).showInFinder;
}

QPushButton *BackupSettings::deleteSelectedButton(BackupType type) const
{
    return box(type).deleteSelected;
}

// The page on show in that box: 0 loading, 1 table, 2 empty.
int BackupSettings::bodyIndex(BackupType type) const
{
    return box(type).body->currentIndex();
}

// Reads the model's list, while the table shows the copy last given to it by refreshBox. Between a
// change in the model and the next refresh the two can differ, so a table row number belongs with
// the table's copy and not with this list.
const QList<BackupInfo> &BackupSettings::rowsOf(BackupType type) const
{
    return type == BackupType::automatic ? model_->automaticBackups() : model_->manualBackups();
}

// Loading is asked for when the page is shown, not when it is built, and again at each later show
// event.
void BackupSettings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    model_->loadInitialData();
}

// The row number refers to the table's own copy of the list; a number outside it opens nothing.
void BackupSettings::showRowMenu(BackupType type, int row, const QPoint &globalPos)
{
    if (row < 0 || row >= box(type).rows->rows().size())
        return;
    // Copied, because popup() returns at once and the list may have been replaced by the time an
    // action is chosen. Both actions then still mean the backup that was clicked.
    const BackupInfo backup = box(type).rows->rows().at(row);
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(SymbolIcons::icon(QStringLiteral("folder")), settingsText("show_in_finder")), &QAction::triggered, this,
            [this, backup] { model_->openBackupDirectory(backup); });
    menu->addSeparator();
    QAction *remove = menu->addAction(SymbolIcons::icon(QStringLiteral("trash")), settingsText("delete_backup"));
    remove->setObjectName(QStringLiteral("deleteBackup"));
    // Only asks for the deletion; the removal itself waits for the answer to the alert that
    // showAlerts opens when the model wants a confirmation.
    connect(remove, &QAction::triggered, this, [this, backup] { model_->requestDelete({backup}); });
    menu->popup(globalPos);
}

// Writes the model's whole state into the widgets and may be called at any time after
// construction. syncing_ must cover every setter and both refreshBox calls, since these fire the
// same signals as the user's actions; the alerts come last, after the flag is down again.
void BackupSettings::refresh()
{
    syncing_ = true;
    const BackupSettingsModel &m = *model_;
    toggle_->setChecked(m.isAutoBackupEnabled());
    intervalRow_->setVisible(m.isAutoBackupEnabled());
    // findData gives -1 for an interval that is not among the choices, which leaves the combo box
    // blank. Setting the index from code does not emit activated, so nothing is saved here.
    interval_->setCurrentIndex(interval_->findData(m.autoBackupInterval()));
    backupNow_->setEnabled(!m.isPerformingAction());
    working_->setVisible(m.isPerformingAction());
    // An action has its own indicator beside the backup button, so the one in the title row shows
    // only loading without an action.
    busy_->setVisible(m.isLoading() && !m.isPerformingAction());
    disabledHint_->setVisible(!m.isAutoBackupEnabled());
    storePath_->setText(m.storeDirectoryPath());
    openStore_->setEnabled(m.canOpenStoreDirectory());
    refreshBox(BackupType::automatic);
    refreshBox(BackupType::manual);
    syncing_ = false;
    showAlerts();
}

// Updates one box in an order that matters: first the rows, then the page, then the selection,
// which needs the new rows to point at. It must run while syncing_ is set, or restoring the
// selection would be reported as an edit.
void BackupSettings::refreshBox(BackupType type)
{
    const Box &b = box(type);
    const QList<BackupInfo> &list = rowsOf(type);
    const QString title = settingsText(type == BackupType::automatic ? "automatic_backups" : "manual_backups");
    b.group->setTitle(list.isEmpty() ? title : title + QStringLiteral("  ") + settingsText("backup_count").arg(list.size()));
    // Skipped for an unchanged list, because a reset would needlessly throw away the table's
    // selection and current row.
    if (b.rows->rows() != list)
        b.rows->setRows(list);
    // An empty list shows page 0 while loading and page 2 otherwise. A list with rows shows page 1
    // even during a reload, so the table does not vanish and come back.
    const int shown = list.isEmpty() ? (model_->isLoading() ? 0 : 2) : 1;
    // The box is as tall as what it shows, not as its tallest body.
    for (int i = 0; i < b.body->count(); ++i)
        b.body->widget(i)->setSizePolicy(QSizePolicy::Preferred, i == shown ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    b.body->setCurrentIndex(shown);
    // The shared selection, drawn in this table.
    QItemSelection selected;
    // Rows are matched by path because positions shift when backups come or go. With /a, /b, /c
    // listed and /b selected, the range covers row 1 from column 0 to column 2.
    for (int r = 0; r < list.size(); ++r)
        if (model_->selection().contains(list.at(r).path))
            selected.select(b.rows->index(r, 0), b.rows->index(r, 2));
    if (selected != b.table->selectionModel()->selection())
        b.table->selectionModel()->select(selected, QItemSelectionModel::ClearAndSelect);
    // Whether the buttons work depends on the model's shared selection, so both boxes get the same
    // answer.
    b.showInFinder->setEnabled(model_->canShowSelectedInFinder());
    b.deleteSelected->setEnabled(model_->canDeleteSelected());
}

// Merges an edit in one table into the shared set. Suppose A1 and A2 are automatic, M1 is manual,
// and A1 and M1 are selected: choosing only A2 first removes A1 and A2, leaving M1, then adds A2,
// so the model receives A2 and M1.
void BackupSettings::selectionEdited(BackupType type)
{
    if (syncing_)
        return;
    // This table's rows as now selected, and what is selected in the other one.
    const QList<BackupInfo> &rows = box(type).rows->rows();
    QSet<QString> paths = model_->selection();
    for (const BackupInfo &b : rows)
        paths.remove(b.path);
    // The bounds test keeps an index from reaching past the list.
    for (const QModelIndex &i : box(type).table->selectionModel()->selectedRows())
        if (i.row() < rows.size())
            paths.insert(rows.at(i.row()).path);
    model_->setSelection(paths);
}

// Runs at the end of each refresh, so the tests on confirm_ and error_ are needed to keep a
// further state change from opening the same alert twice. Both alerts are opened without blocking,
// and their answers reach the model through signals.
void BackupSettings::showAlerts()
{
    const BackupSettingsModel &m = *model_;
    if (m.showingDeleteConfirm() && !confirm_) {
        // Counted once, when the alert opens; the question and the button both show this number.
        const int n = int(m.backupsToDelete().size());
        confirm_ = new QMessageBox(QMessageBox::Warning, settingsText("confirm_delete"), Localization::plural(QStringLiteral("delete_backups_confirmation"), n),
                                   QMessageBox::NoButton, window());
        confirm_->setAttribute(Qt::WA_DeleteOnClose);
        QPushButton *destroy = confirm_->addButton(settingsText("delete_count_items").arg(n), QMessageBox::DestructiveRole);
        destroy->setObjectName(QStringLiteral("confirmDelete"));
        QPushButton *cancel = confirm_->addButton(settingsText("cancel"), QMessageBox::RejectRole);
        cancel->setObjectName(QStringLiteral("cancelDelete"));
        // Pressing Enter at once therefore cancels and deletes nothing.
        confirm_->setDefaultButton(cancel);
        QPointer<BackupSettings> self(this);
        // Escape and closing the alert press the cancel button.
        connect(confirm_, &QMessageBox::buttonClicked, this, [self, destroy](QAbstractButton *pressed) {
            if (!self)
                return;
            if (pressed == destroy)
                self->model_->confirmDelete();
            else
                self->model_->cancelDelete();
        });
        // open() returns immediately and makes the alert modal to its window, so refresh can
        // finish while the question is still waiting.
        confirm_->open();
    }
    if (m.showingErrorAlert() && !error_) {
        error_ = new QMessageBox(QMessageBox::Warning, settingsText("operation_failed"), m.errorMessage(), QMessageBox::NoButton, window());
        error_->setAttribute(Qt::WA_DeleteOnClose);
        error_->addButton(settingsText("ok"), QMessageBox::AcceptRole);
        QPointer<BackupSettings> self(this);
        // finished comes however the alert is closed, by its button or by Escape, so the model's
        // error flag is cleared in either case.
        connect(error_, &QMessageBox::finished, this, [self] {
            if (self)
                self->model_->dismissErrorAlert();
        });
        error_->open();
    }
}

} // namespace qv
