/*
 * Builds the storage settings page and keeps its widgets in step with the stored settings, the
 * sync state and the sync activity. User actions are written to Defaults or handed to the sync
 * service; change signals then bring the result back, and refreshRetention and refreshSync redraw
 * from what is stored, not from what was clicked. Slider positions are the exception: they are
 * kept as fractions from 0 to 1 in two members and recomputed from the settings only by
 * placeSliders. Calls into the store run on a single worker thread, so they keep the order in
 * which the GUI thread queued them.
 */
#include "sync/StorageSettings.h"

#include "foundation/Defaults.h"
#include "foundation/Localization.h"
#include "foundation/Trace.h"
#include "foundation/UserDefaults.h"
#include "store/CoreDataManager.h"
#include "store/SyncManager.h"
#include "sync/StorageSliders.h"
#include "sync/SyncService.h"
#include "viewkit/SymbolIcons.h"
#include "viewkit/ViewCompat.h"
#include "viewkit/DerivedPalette.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

QString tr_(const char *key) { return Localization::localized(QLatin1String(key)); }

// The page's calls into the store leave the GUI thread one after another, in order: a
// switch turned off and on again must reach the store in that order.
QThreadPool &storeCalls()
{
    // One shared pool for both the manual sync button and applySyncSetting, so their jobs are
    // ordered against each other too. With more than one thread, two queued jobs could overtake
    // each other.
    static QThreadPool pool;
    pool.setMaxThreadCount(1);
    return pool;
}

// The row under a banded slider: five cells of alternating shade, a divider at each band
// edge, each cell's label centred.
class ScaleRow : public QWidget {
public:
    ScaleRow(QStringList labels, QWidget *parent = nullptr) : QWidget(parent), labels_(std::move(labels))
    {
        // Measured before the font is reduced, so the smaller labels have room to spare. A line
        // height of 20 gives 36 pixels: 12 for the divider strip that paintEvent keeps free, 24
        // for the shaded cell.
        setMinimumHeight(fontMetrics().height() + 16);
        QFont f = font();
        f.setPointSizeF(f.pointSizeF() * 0.85);
        setFont(f);
    }

protected:
    // Cells share the width right of an 8 pixel inset. At a width of 508 each cell is 100 wide and
    // the dividers stand at 108, 208, 308 and 408. All colours derive from the palette's text
    // colour, so the row follows a light or dark theme.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const int inset = 8;
        const double cell = double(width() - inset) / 5.0;
        const int ticks = 12;
        QColor grey = palette().color(QPalette::WindowText);
        for (int i = 0; i < 5; ++i) {
            const QRectF r(inset + i * cell, ticks, cell + (i == 4 ? 0 : 0), height() - ticks);
            QColor bg = grey;
            bg.setAlphaF(i % 2 ? 0.2 : 0.1);
            p.fillRect(r, bg);
            QColor text = grey;
            text.setAlphaF(0.7);
            p.setPen(text);
            // value() gives an empty string when there are fewer than five labels, so a short list
            // leaves cells blank instead of reading past its end.
            p.drawText(r, Qt::AlignCenter, labels_.value(i));
            // The first cell has no divider, since its left edge is the start of the scale and not
            // a border between two bands. The others end two pixels above the shading.
            if (i > 0) {
                p.setPen(QPen(text, 1));
                p.drawLine(QPointF(inset + i * cell, 0), QPointF(inset + i * cell, ticks - 2));
            }
        }
    }

private:
    QStringList labels_;
};

// The integer slider stands for a position from 0 to 1 in steps of 0.001. One band is a fifth of
// it, 200 steps, and a page step is 20, so ten page steps cross a band.
QSlider *bandedSlider(QWidget *parent)
{
    auto *s = new QSlider(Qt::Horizontal, parent);
    s->setRange(0, StorageSettings::kSliderSteps);
    s->setPageStep(StorageSettings::kSliderSteps / 50);
    return s;
}

// The slider in a form of its own, in the columns style, over its scale row: the track
// spans the row, so the dividers mark its fifths.
QWidget *sliderBlock(QSlider *slider, const QStringList &labels, QWidget *parent)
{
    auto *block = new QWidget(parent);
    auto *v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto *form = new QFormLayout();
    ViewCompat::columnsFormStyleCompat(*form);
    form->addRow(slider);
    v->addLayout(form);
    v->addWidget(new ScaleRow(labels, block));
    return block;
}

// Callers fetch the layout back with a static_cast to QVBoxLayout, so the layout set here must
// stay of that type.
QGroupBox *section(const QString &header, QWidget *parent)
{
    auto *box = new QGroupBox(header, parent);
    auto *v = new QVBoxLayout(box);
    v->setSpacing(8);
    return box;
}

// Word wrap lets a long explanation grow downwards instead of widening the page.
QLabel *footnote(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    DerivedPalette::dimText(l, 0.5);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    l->setFont(f);
    return l;
}

} // namespace

// The widgets are built first because every handler and refresh below uses their pointers without
// a null check. The connections follow, and the first values are read last, so a change that falls
// between connecting and reading is still delivered.
StorageSettings::StorageSettings(Services services, QWidget *parent) : QWidget(parent), s_(std::move(services))
{
    setObjectName(QStringLiteral("StorageSettings"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(20, 16, 20, 16);
    v->setSpacing(16);
    v->addWidget(buildSyncSection());
    v->addWidget(buildRetentionSection());
    v->addWidget(buildClearScopeSection());
    v->addWidget(buildClearButtons());
    v->addStretch();
    scroll->setWidget(content);
    outer->addWidget(scroll);

    // Live: the stored settings, the sync state, the orchestrator's activity.
    UserDefaults &d = UserDefaults::standard();
    // The signal carries the name of any changed setting, so names are compared to redraw only the
    // part concerned. This also picks up writes made outside the page.
    connections_ << connect(&d, &UserDefaults::changed, this, [this](const QString &name) {
        if (name == SyncSettings::syncFolderPath.name()) {
            refreshSync();
        } else if (name == Defaults::historySize.name() || name == Defaults::clearFavorites.name()
                   || name == Defaults::clearWithAlias.name() || name == Defaults::autoClearTime.name()) {
            refreshRetention();
        }
    });
    // The store follows the sync setting, whoever writes it: applied once per change,
    // never for the value the page opens with.
    connections_ << ViewCompat::onChangeCompat(
        &d, &UserDefaults::changed, [] { return Defaults::isCloudSyncEnabled.value(); }, this, [this](bool, bool now) {
            // A click on the page's own switch arrives here too: onSwitchToggled only writes the
            // setting, and this is the one place that passes the value on to the store.
            applySyncSetting(now);
            refreshSync();
        });
    // Queued, so the handler runs later from the page's event loop and touches widgets on the GUI
    // thread, wherever the change was signalled.
    connections_ << connect(&s_.store.syncState(), &SyncStateMachine::stateChanged, this, [this](const SyncStateValue &state) {
        syncState_ = state;
        refreshSync();
    }, Qt::QueuedConnection);
    connections_ << connect(&s_.sync.orchestrator(), &SyncOrchestrator::activityChanged, this,
                            [this](const SyncOrchestrator::ActivitySnapshot &snapshot) {
                                showActivity(snapshot);
                            }, Qt::QueuedConnection);
    // The state is read before showActivity, because that ends in refreshSync, which draws the
    // button and the status line from syncState_. Likewise placeSliders comes before
    // refreshRetention, whose age label is made from sliderValue_.
    syncState_ = s_.store.syncState().current();
    showActivity(s_.sync.orchestrator().activity());
    placeSliders();
    refreshRetention();
    refreshSync();
}

StorageSettings::~StorageSettings()
{
    // Done by hand because QObject drops its connections only in the base destructor, after this
    // class's members are gone. A signal arriving in between would run a lambda on destroyed
    // members.
    for (const auto &c : std::as_const(connections_))
        disconnect(c);
}

QWidget *StorageSettings::buildSyncSection()
{
    auto *box = new QFrame(this);
    box->setFrameShape(QFrame::StyledPanel);
    auto *v = new QVBoxLayout(box);
    v->setSpacing(6);

    auto *row = new QHBoxLayout();
    auto *icon = new QLabel(box);
    icon->setPixmap(SymbolIcons::icon(QStringLiteral("icloud")).pixmap(20, 20));
    row->addWidget(icon);
    auto *title = new QLabel(tr_("iCloud"), box);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    row->addWidget(title);
    row->addStretch();
    syncButton_ = new QPushButton(box);
    syncButton_->setObjectName(QStringLiteral("syncButton"));
    connect(syncButton_, &QPushButton::clicked, this, [this] {
        // Off the GUI thread: the store hops back by itself where it must.
        CoreDataManager *store = &s_.store;
        // The job captures these two pointers and not the page, so it may still run after the page
        // is closed. The store and its sync manager must outlive whatever is queued.
        SyncManager *sync = &s_.store.syncManager();
        storeCalls().start([store, sync] {
            store->requestLifecycleSyncWake(QStringLiteral("manual-trigger"));
            sync->requestManualSync(QStringLiteral("manual-trigger"), true);
        });
    });
    row->addWidget(syncButton_);
    v->addLayout(row);
    // The switch says what it turns on: a box without a label asks the user to guess.
    syncSwitch_ = new QCheckBox(tr_("iCloudSync"), box);
    syncSwitch_->setObjectName(QStringLiteral("syncSwitch"));
    // Connected to clicked, which setChecked does not emit, so only the user can start this path
    // and refreshSync can correct the box freely.
    connect(syncSwitch_, &QCheckBox::clicked, this, [this](bool on) { onSwitchToggled(on); });
    v->addWidget(syncSwitch_);

    auto *folderRow = new QHBoxLayout();
    auto *folderLabel = new QLabel(tr_("sync_folder"), box);
    folderRow->addWidget(folderLabel);
    folderPath_ = new QLabel(box);
    folderPath_->setObjectName(QStringLiteral("folderPath"));
    folderPath_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The label's own width is ignored in the layout, so a long path is cut off instead of pushing
    // the button out or widening the page. The tooltip set in refreshSync holds the full path.
    folderPath_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    folderRow->addWidget(folderPath_, 1);
    chooseFolderButton_ = new QPushButton(tr_("sync_folder_choose"), box);
    chooseFolderButton_->setObjectName(QStringLiteral("chooseFolder"));
    connect(chooseFolderButton_, &QPushButton::clicked, this, [this] { chooseFolder(false); });
    folderRow->addWidget(chooseFolderButton_);
    v->addLayout(folderRow);

    status_ = new QLabel(box);
    status_->setObjectName(QStringLiteral("syncStatus"));
    status_->setWordWrap(true);
    v->addWidget(status_);
    summary_ = footnote(QString(), box);
    summary_->setObjectName(QStringLiteral("syncSummary"));
    // Room for two lines plus a margin, computed after footnote has shrunk the font: a line
    // spacing of 15 gives 34 pixels.
    summary_->setMaximumHeight(summary_->fontMetrics().lineSpacing() * 2 + 4);
    v->addWidget(summary_);
    return box;
}

QWidget *StorageSettings::buildRetentionSection()
{
    auto *box = section(tr_("auto_clear"), this);
    auto *v = static_cast<QVBoxLayout *>(box->layout());
    ageLabel_ = new QLabel(box);
    ageLabel_->setObjectName(QStringLiteral("ageLabel"));
    v->addWidget(ageLabel_);
    ageSlider_ = bandedSlider(box);
    ageSlider_->setObjectName(QStringLiteral("ageSlider"));
    // Five labels sit over four units: the year band covers the last two cells, from 0.6 up to
    // 1.0. Step 700 gives 365 days and step 900 gives 730.
    v->addWidget(sliderBlock(ageSlider_, {tr_("day").trimmed(), tr_("week").trimmed(), tr_("month").trimmed(), tr_("year").trimmed(),
                                          tr_("two_years")},
                             box));
    // Only a move by the user writes: placing the slider, or a press without a move, does not.
    connect(ageSlider_, &QSlider::valueChanged, this, [this](int value) {
        if (!ageSlider_->isSliderDown() && !ageSlider_->property("userAction").toBool())
            return;
        // Step 500 becomes 0.5, which lies in the month band and stores 180 days. Step 1000
        // becomes 1.0, past the last band, and stores 0, shown as "never".
        sliderValue_ = double(value) / kSliderSteps;
        Defaults::autoClearTime.set(StorageSliders::days(sliderValue_));
        ageLabel_->setText(Localization::localized(QStringLiteral("auto_clear_by_time")).arg(StorageSliders::ageLabel(sliderValue_)));
    });
    // Keys, the wheel and clicks in the groove move the value without holding the handle down, so
    // isSliderDown alone would miss them. Qt emits this signal before the value changes, so the
    // flag is set in time for the valueChanged handler. It stays set until placeSliders clears it.
    connect(ageSlider_, &QSlider::actionTriggered, this, [this](int action) {
        ageSlider_->setProperty("userAction", action != QAbstractSlider::SliderNoAction);
    });

    auto *countRow = new QHBoxLayout();
    countRow->addWidget(new QLabel(tr_("number_of_copies"), box));
    countField_ = new QLineEdit(box);
    countField_->setObjectName(QStringLiteral("countField"));
    countField_->setMaximumWidth(120);
    // Taken when the editing finishes, never keystroke by keystroke.
    connect(countField_, &QLineEdit::editingFinished, this, [this] {
        // Text that parseCount refuses, such as "5" or "abc", leaves the setting alone, and an
        // unchanged count is not written again. The refresh then puts the stored count back,
        // unless the field still has the focus.
        if (const auto n = StorageSliders::parseCount(countField_->text()); n && *n != Defaults::historySize.value())
            Defaults::historySize.set(*n);
        refreshRetention();
    });
    countRow->addWidget(countField_);
    countRow->addStretch();
    v->addLayout(countRow);
    countSlider_ = bandedSlider(box);
    countSlider_->setObjectName(QStringLiteral("countSlider"));
    v->addWidget(sliderBlock(countSlider_, {QStringLiteral("10"), QStringLiteral("100"), QStringLiteral("1000"), QStringLiteral("10000"),
                                            QStringLiteral("100000")},
                             box));
    // Same guard as the age slider. Step 100 becomes 0.1, the middle of the first band, and stores
    // 55; step 1000 stores -1, unlimited, and the refresh then disables the count field.
    connect(countSlider_, &QSlider::valueChanged, this, [this](int value) {
        if (!countSlider_->isSliderDown() && !countSlider_->property("userAction").toBool())
            return;
        storageSliderValue_ = double(value) / kSliderSteps;
        Defaults::historySize.set(StorageSliders::count(storageSliderValue_));
        refreshRetention();
    });
    connect(countSlider_, &QSlider::actionTriggered, this, [this](int action) {
        countSlider_->setProperty("userAction", action != QAbstractSlider::SliderNoAction);
    });
    return box;
}

QWidget *StorageSettings::buildClearScopeSection()
{
    auto *box = section(tr_("clear_scope"), this);
    auto *v = static_cast<QVBoxLayout *>(box->layout());
    clearFavorites_ = new QCheckBox(tr_("clear_favorites"), box);
    clearFavorites_->setObjectName(QStringLiteral("clearFavorites"));
    // The comparison skips the write when the box only catches up with a value that is already
    // stored.
    connect(clearFavorites_, &QCheckBox::toggled, this, [](bool on) {
        if (on != Defaults::clearFavorites.value())
            Defaults::clearFavorites.set(on);
    });
    v->addWidget(clearFavorites_);
    v->addWidget(footnote(tr_("clear_favorites_description"), box));
    clearWithAlias_ = new QCheckBox(tr_("clear_with_alias"), box);
    clearWithAlias_->setObjectName(QStringLiteral("clearWithAlias"));
    connect(clearWithAlias_, &QCheckBox::toggled, this, [](bool on) {
        if (on != Defaults::clearWithAlias.value())
            Defaults::clearWithAlias.set(on);
    });
    v->addWidget(clearWithAlias_);
    v->addWidget(footnote(tr_("clear_with_alias_description"), box));
    return box;
}

QWidget *StorageSettings::buildClearButtons()
{
    auto *row = new QWidget(this);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto red = [](QPushButton *b) {
        QPalette p = b->palette();
        QColor c(Qt::red);
        c.setAlphaF(0.8);
        p.setColor(QPalette::ButtonText, c);
        b->setPalette(p);
    };
    auto *once = new QPushButton(tr_("clear_once"), row);
    once->setObjectName(QStringLiteral("clearOnce"));
    red(once);
    // The two flags are read from the settings at the moment of the click, and an unset callback
    // makes the button do nothing.
    connect(once, &QPushButton::clicked, this, [this] {
        if (s_.clearOnce)
            s_.clearOnce(Defaults::clearFavorites.value(), Defaults::clearWithAlias.value());
    });
    auto *all = new QPushButton(tr_("clear_all"), row);
    all->setObjectName(QStringLiteral("clearAll"));
    red(all);
    connect(all, &QPushButton::clicked, this, [this] {
        if (s_.clearAll)
            s_.clearAll();
    });
    h->addWidget(once);
    h->addStretch();
    h->addWidget(all);
    return row;
}

// Runs at each showing, because a setting changed elsewhere does not move the sliders while the
// page exists. The sliders go first, since the age label is taken from their position.
void StorageSettings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeSliders();
    refreshRetention();
}

// The members keep the exact position while the sliders get a whole step. Fourteen days lie at
// about 0.2667, shown as step 266; read back, 0.266 would give only 7 days. Signals are therefore
// blocked, so placing a slider can never store its rounded value.
void StorageSettings::placeSliders()
{
    sliderValue_ = StorageSliders::timePosition(Defaults::autoClearTime.value());
    storageSliderValue_ = StorageSliders::storagePosition(Defaults::historySize.value());
    for (QSlider *s : {ageSlider_, countSlider_}) {
        const QSignalBlocker quiet(s);
        // Forgets earlier user actions, so the next value change needs a new one before it is
        // written.
        s->setProperty("userAction", false);
    }
    const QSignalBlocker a(ageSlider_), c(countSlider_);
    // A position just short of the end stays short of it: the last step means unlimited.
    auto step = [](double x) { return int(std::floor(std::clamp(x, 0.0, 1.0) * kSliderSteps + 1e-9)); };
    ageSlider_->setValue(step(sliderValue_));
    countSlider_->setValue(step(storageSliderValue_));
}

// Redraws the labels, the count field and the two boxes, but does not move the sliders; the age
// text comes from sliderValue_, not from the stored days.
void StorageSettings::refreshRetention()
{
    ageLabel_->setText(Localization::localized(QStringLiteral("auto_clear_by_time")).arg(StorageSliders::ageLabel(sliderValue_)));
    const qint64 size = Defaults::historySize.value();
    // While the user is typing, the text is left alone; a refresh caused by another setting would
    // otherwise wipe a half-typed number.
    if (!countField_->hasFocus())
        countField_->setText(StorageSliders::countText(size));
    // Unlimited shows a word instead of a number, so the field is locked; moving the count slider
    // below its end stores a number and unlocks it.
    countField_->setEnabled(size != -1);
    const QSignalBlocker f(clearFavorites_), w(clearWithAlias_);
    clearFavorites_->setChecked(Defaults::clearFavorites.value());
    clearWithAlias_->setChecked(Defaults::clearWithAlias.value());
}

// The first obstacle wins: no folder, then an unusable one, then sync turned off. The state
// machine's own state is shown only when none of these applies, so an old error is hidden once
// sync is off.
QString StorageSettings::statusText() const
{
    if (s_.sync.folder().isEmpty())
        return tr_("sync_status_no_folder");
    if (!s_.sync.hasUsableFolder())
        return tr_("sync_status_folder_unusable");
    if (!Defaults::isCloudSyncEnabled.value())
        return tr_("sync_status_off");
    switch (syncState_.kind) {
    case SyncStateValue::Kind::idle:
        return tr_("idle");
    case SyncStateValue::Kind::syncing:
        return tr_("syncing");
    case SyncStateValue::Kind::error:
        return Localization::localized(QStringLiteral("error: %1")).arg(syncState_.error);
    }
    return {};
}

// The switch shows on only when the setting is on and a folder is set, so an enabled setting
// without a folder appears as off. The sync button needs this too, and an idle state as well.
void StorageSettings::refreshSync()
{
    const QString folder = s_.sync.folder();
    const bool on = Defaults::isCloudSyncEnabled.value() && !folder.isEmpty();
    {
        const QSignalBlocker quiet(syncSwitch_);
        syncSwitch_->setChecked(on);
    }
    folderPath_->setText(folder.isEmpty() ? tr_("sync_folder_none") : folder);
    folderPath_->setToolTip(folder);
    syncButton_->setText(syncState_.isSyncing() ? tr_("syncing") : tr_("sync"));
    syncButton_->setEnabled(on && syncState_.isIdle());
    status_->setText(statusText());
    summary_->setText(syncActivitySummary_);
    // With sync off nothing is sent or received: "Up to date" would tell otherwise.
    summary_->setVisible(on && !syncActivitySummary_.isEmpty());
}

void StorageSettings::showActivity(const SyncOrchestrator::ActivitySnapshot &snapshot)
{
    // The user reads what happened in plain words; the log keeps the sync's own names.
    const QString line = SyncOrchestrator::activityText(snapshot);
    // Logged only when the visible text changes, so repeated snapshots with the same wording add
    // no lines. An empty text is not logged but is stored below, which hides the summary and lets
    // the same text be logged again later.
    if (line != syncActivitySummary_ && !line.isEmpty())
        printTrace(QStringLiteral("[Storage] sync activity: ") + SyncOrchestrator::activitySummary(snapshot));
    syncActivitySummary_ = line;
    refreshSync();
}

// The click has already flipped the box, so each path ends in refreshSync, which sets it back to
// what really holds. If the user cancels the folder choice, that refresh unticks it.
void StorageSettings::onSwitchToggled(bool on)
{
    if (on && s_.sync.folder().isEmpty()) {
        // No folder is no account: the user picks one, and only then is sync on.
        chooseFolder(true);
        refreshSync();
        return;
    }
    if (on != Defaults::isCloudSyncEnabled.value())
        Defaults::isCloudSyncEnabled.set(on); // the change reaches the store through the setting's observer
    refreshSync();
}

// Uses the chooser from Services when there is one, otherwise the standard dialog, starting at the
// current folder or the home directory. An empty path means cancelled and changes nothing. turnOn
// goes along to setFolder, so this method does not write the sync setting itself.
void StorageSettings::chooseFolder(bool turnOn)
{
    const QString start = s_.sync.folder().isEmpty() ? QDir::homePath() : s_.sync.folder();
    const QString path = s_.chooseFolder ? s_.chooseFolder(this, start)
                                         : QFileDialog::getExistingDirectory(this, tr_("sync_folder"), start);
    if (path.isEmpty())
        return;
    QString error;
    if (!s_.sync.setFolder(path, turnOn, &error))
        status_->setText(Localization::localized(QStringLiteral("error: %1")).arg(error));
    refreshSync();
}

// The value is captured by copy, so each change is applied as it was made: off and then on queues
// two jobs, and the store ends with on.
void StorageSettings::applySyncSetting(bool enabled)
{
    CoreDataManager *store = &s_.store;
    // The setting is stored already (that is what called this); writing it again from the
    // worker could undo a newer change the user made meanwhile.
    storeCalls().start([store, enabled] { store->applyCloudSyncSetting(enabled); });
}

} // namespace qv
