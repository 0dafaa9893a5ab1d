/*
 * Builds the ignore page: a tab of applications, a tab of pasteboard types and, when the host
 * supplies one, a tab with the ignore lists. Table row r shows entry r of applications_ or
 * pasteTypes_, so a list and its table are refilled together. A tick writes the matching default,
 * and changes to the defaults come back through refreshChecks, while filling_ keeps the page's own
 * cell changes from being taken for ticks. Program presence and type counts arrive later, and
 * their callbacks check that the answer still applies before they touch the rows.
 */
#include "settings/IgnoreSettings.h"

#include "foundation/Defaults.h"
#include "foundation/Localization.h"
#include "foundation/ProgramPresence.h"
#include "foundation/Trace.h"
#include "history/PasteboardType.h"
#include "platform/AppUtils.h"
#include "platform/DesktopEntry.h"
#include "platform/DesktopEntryIndex.h"
#include "platform/MimeTypeMapping.h"
#include "settings/SettingsBinding.h"
#include "settings/SettingsForm.h"
#include "store/ContentFileDataStorage.h"
#include "store/CoreDataManager.h"
#include "store/ManagedObjectContext.h"
#include "viewkit/SymbolIcons.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

namespace {

// Starts without rows; the fill methods set the row count. Switching off the edit triggers blocks
// text editing only, so check boxes still answer to clicks.
QTableWidget *table(const QStringList &headers)
{
    auto *t = new QTableWidget(0, int(headers.size()));
    t->setHorizontalHeaderLabels(headers);
    t->verticalHeader()->hide();
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setWordWrap(false);
    return t;
}

QTableWidgetItem *checkItem(bool on)
{
    auto *item = new QTableWidgetItem;
    // The flags replace the defaults and leave out ItemIsEditable: the box can be ticked, but the
    // cell takes no text.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    return item;
}

QTableWidgetItem *textItem(const QString &s)
{
    auto *item = new QTableWidgetItem(s);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

// A row is ticked while any of its spellings is ignored.
bool isIgnored(const PasteType &row, const QStringList &ignored)
{
    // The comparison is exact and case-sensitive. A row with the spellings "text/x" and "TEXT/X"
    // is ticked even if the list holds only "TEXT/X".
    const QStringList spellings = row.spellings();
    return std::any_of(spellings.begin(), spellings.end(), [&](const QString &s) { return ignored.contains(s); });
}

// The values are column indexes and must keep the order of the headers given to table():
// AppIgnored is 2, the third header.
enum AppColumn { AppName, AppBundleId, AppIgnored };
enum TypeColumn { TypeId, TypeCount, TypeIgnored, TypeName };

} // namespace

// Without defaults from the host the page works on the standard ones. The host's services are kept
// by reference and must outlive the page.
IgnoreSettings::IgnoreSettings(const SettingsPageHost &host, QWidget *parent)
    : QWidget(parent), services_(host.services),
      defaults_(host.services.defaults ? *host.services.defaults : UserDefaults::standard())
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 12, 16, 12);
    tabs_ = new QTabWidget(this);
    outer->addWidget(tabs_);

    // Applications.
    auto *apps = new QWidget;
    auto *av = new QVBoxLayout(apps);
    appTable_ = table({settingsText("app"), settingsText("bundle_id"), settingsText("ignore_or_not")});
    appTable_->setObjectName(QStringLiteral("applications"));
    // Several rows can be selected, which removeSelectedApplications relies on to remove them in
    // one go.
    appTable_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    appTable_->horizontalHeader()->setSectionResizeMode(AppName, QHeaderView::Stretch);
    appTable_->horizontalHeader()->setSectionResizeMode(AppBundleId, QHeaderView::Stretch);
    appTable_->setColumnWidth(AppIgnored, 70);
    av->addWidget(appTable_);
    auto *buttons = new QHBoxLayout;
    auto *plus = new QToolButton;
    plus->setObjectName(QStringLiteral("addApplication"));
    plus->setIcon(SymbolIcons::icon(QStringLiteral("plus")));
    plus->setToolTip(settingsText("choose_an_application"));
    connect(plus, &QToolButton::clicked, this, &IgnoreSettings::pickApplications);
    auto *minus = new QToolButton;
    minus->setObjectName(QStringLiteral("removeApplications"));
    minus->setIcon(SymbolIcons::icon(QStringLiteral("minus")));
    connect(minus, &QToolButton::clicked, this, &IgnoreSettings::removeSelectedApplications);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    auto *all = new QPushButton(settingsText("select_all"));
    all->setObjectName(QStringLiteral("selectAll"));
    connect(all, &QPushButton::clicked, this, &IgnoreSettings::ignoreAllListed);
    auto *none = new QPushButton(settingsText("unselect_all"));
    none->setObjectName(QStringLiteral("unselectAll"));
    connect(none, &QPushButton::clicked, this, &IgnoreSettings::ignoreNone);
    for (QWidget *w : {static_cast<QWidget *>(plus), static_cast<QWidget *>(minus), static_cast<QWidget *>(divider),
                       static_cast<QWidget *>(all), static_cast<QWidget *>(none)})
        buttons->addWidget(w);
    buttons->addStretch(1);
    av->addLayout(buttons);
    tabs_->addTab(apps, settingsText("ignore_apps"));
    // itemChanged fires for changes made by code as well as by the user, and for every column.
    // Only a change in the tick column outside a fill may reach the setting.
    connect(appTable_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (filling_ || item->column() != AppIgnored || item->row() >= applications_.size())
            return;
        // The row number alone finds the application. Sorting the table without reordering
        // applications_ would change the setting of the wrong one.
        const QString id = applications_.at(item->row()).bundleId;
        Defaults::ignoredApps.set(defaults_, IgnoreDataHelper::withEntries(Defaults::ignoredApps.value(defaults_), {id},
                                                                           item->checkState() == Qt::Checked));
    });

    // Pasteboard types.
    typeTable_ = table({settingsText("type"), settingsText("type_count"), settingsText("ignore_or_not"), QString()});
    typeTable_->setObjectName(QStringLiteral("pasteTypes"));
    // MIME names run long (application/x-…): the type takes the room left.
    typeTable_->horizontalHeader()->setSectionResizeMode(TypeId, QHeaderView::Stretch);
    typeTable_->setColumnWidth(TypeCount, 70);
    typeTable_->setColumnWidth(TypeIgnored, 70);
    typeTable_->setColumnWidth(TypeName, 110);
    tabs_->addTab(typeTable_, settingsText("ignored_pastetypes"));
    connect(typeTable_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (filling_ || item->column() != TypeIgnored || item->row() >= pasteTypes_.size())
            return;
        const PasteType &row = pasteTypes_.at(item->row());
        // All spellings of the row are added or removed together. If unticking removed just one,
        // isIgnored would still find another and tick the row again.
        Defaults::ignoredPasteTypes.set(defaults_, IgnoreDataHelper::withEntries(Defaults::ignoredPasteTypes.value(defaults_),
                                                                                 row.spellings(), item->checkState() == Qt::Checked));
    });

    // The ignore lists belong to the lists' family; the program hands them over.
    if (services_.ignoreListsView) {
        std::unique_ptr<QWidget> lists = services_.ignoreListsView();
        lists->setObjectName(QStringLiteral("ignoreLists"));
        // addTab makes the tab widget the owner, so the unique_ptr has to let go of the view here.
        tabs_->addTab(lists.release(), settingsText("ignored_advanced"));
    }

    // ignoreAllListed and ignoreNone write only the default and touch no cell; their effect
    // reaches the tables through this, as do changes made outside the page.
    followSetting(defaults_, Defaults::ignoredApps.name(), this, [this] { refreshChecks(); });
    followSetting(defaults_, Defaults::ignoredPasteTypes.name(), this, [this] { refreshChecks(); });
    // Comes last, because filling needs both tables to exist.
    reload();
}

IgnoreSettings::~IgnoreSettings()
{
    // Expires the weak pointer held by a pending count, so a result delivered from now on is
    // dropped. This must come before the wait below, during which the worker may still post one.
    alive_.reset();
    // Joins the aggregate if it still runs (it reads nothing the page owns).
    worker_.reset();
}

namespace {
// One row per counted type, by falling count, then the known types named or put in front.
QList<PasteType> typeRows(const QList<ContentFileDataStorage::PasteboardTypeCount> &counted)
{
    // Expects the counted types in the order they should appear, and keeps that order.
    QList<PasteType> rows;
    for (const ContentFileDataStorage::PasteboardTypeCount &c : counted) {
        if (c.type.isEmpty() || c.spellings.isEmpty())
            continue; // no type to compare a copy's with
        // The first spelling becomes the row's identifier and the others are kept beside it: {"a",
        // "A"} with count 5 gives id "a", count 5 and the further spelling "A".
        rows.append(PasteType{c.spellings.first(), QString(), c.count, c.spellings.mid(1)});
    }
    IgnoreDataHelper::applyPresets(rows);
    return rows;
}
} // namespace

void IgnoreSettings::reload()
{
    // Both loads read the current state again and start their own background question where one is
    // needed.
    loadTypes();
    loadApplications();
}

void IgnoreSettings::loadApplications()
{
    applications_ = IgnoreDataHelper::listedApplications(defaults_);
    // A row without a desktop entry may be a program without a desktop file, called by
    // its window class: present on the PATH or running. Which, is asked off this thread.
    presencePending_.clear();
    // An empty name marks a row without a desktop entry; only those rows are asked about.
    for (const ListedApp &app : std::as_const(applications_))
        if (app.appName.isEmpty())
            presencePending_.insert(app.bundleId);
    // Raised even when nothing is pending, so that an answer to an earlier question can no longer
    // match and touch the new rows.
    const quint64 query = ++presenceQuery_;
    // Needs presencePending_ to be complete, since applicationName leaves the pending rows blank
    // instead of calling them "uninstalled".
    fillApplications();
    // With nothing to ask, the rows are final and presenceKnown is not emitted.
    if (presencePending_.isEmpty())
        return;
    ProgramPresence &presence = services_.programPresence ? *services_.programPresence : ProgramPresence::shared();
    presence.query(QStringList(presencePending_.begin(), presencePending_.end()), this, [this, query](const QSet<QString> &present) {
        if (query != presenceQuery_)
            return; // the rows were loaded again since
        // A program that is present gets its identifier as its name. The others keep an empty
        // name, which reads as "uninstalled" once they are no longer pending.
        for (ListedApp &app : applications_)
            if (app.appName.isEmpty() && present.contains(app.bundleId))
                app.appName = app.bundleId;
        // Has to be cleared before the names are written again, or absent programs would stay
        // blank.
        presencePending_.clear();
        // Only the name cells are written. The itemChanged handler skips that column, so filling_
        // is not needed here.
        for (int r = 0; r < applications_.size() && r < appTable_->rowCount(); ++r)
            if (QTableWidgetItem *name = appTable_->item(r, AppName))
                name->setText(applicationName(applications_.at(r)));
        emit presenceKnown();
    });
}

QString IgnoreSettings::applicationName(const ListedApp &app) const
{
    if (!app.appName.isEmpty())
        return app.appName;
    // Not known yet: neither a name nor "uninstalled".
    return presencePending_.contains(app.bundleId) ? QString() : QStringLiteral("uninstalled");
}

void IgnoreSettings::loadTypes()
{
    // The known types show at once; the counted ones follow from the worker.
    pasteTypes_.clear();
    // Applied to an empty list, this leaves just the known types, without counts from the history.
    IgnoreDataHelper::applyPresets(pasteTypes_);
    typesLoaded_ = false;
    fillTypes();
    // Without a store the known types are the final result. The signal is then emitted inside this
    // call, for the first load even inside the constructor, so a caller should look at
    // pasteTypesLoaded() before waiting for it.
    if (!services_.store) {
        typesLoaded_ = true;
        emit pasteTypesReady();
        return;
    }
    // The background context is made on first use and kept for later reloads. If none can be made,
    // the page settles for the known types, as it does without a store.
    if (!worker_)
        worker_ = services_.store->newBackgroundContext(QStringLiteral("ignore-settings-types"));
    if (!worker_) {
        typesLoaded_ = true;
        emit pasteTypesReady();
        return;
    }
    // The raw pointer stays valid during the work because the destructor waits for the worker
    // before the context goes away.
    ManagedObjectContext *ctx = worker_.get();
    QPointer<IgnoreSettings> self(this);
    std::weak_ptr<bool> alive = alive_;
    // The work gets the context and weak handles to the page, and never uses the page itself on
    // the worker's side.
    ctx->perform([ctx, self, alive] {
        QList<ContentFileDataStorage::PasteboardTypeCount> counts = ContentFileDataStorage::allTypes(*ctx);
        // Posted to the application object, which outlives the page. The lambda runs on the GUI
        // thread, where the page is also destroyed, so it cannot vanish between the check and the
        // use.
        QMetaObject::invokeMethod(qApp, [self, alive, counts = std::move(counts)] {
            if (alive.expired() || !self)
                return;
            // Replaces the known types shown so far as a whole. After two overlapping loads the
            // rows are those of the answer that came last.
            self->pasteTypes_ = typeRows(counts);
            self->typesLoaded_ = true;
            self->fillTypes();
            emit self->pasteTypesReady();
        }, Qt::QueuedConnection);
    });
}

void IgnoreSettings::fillApplications()
{
    // Putting items into the table also raises itemChanged. Without this flag, filling would write
    // settings.
    filling_ = true;
    const QStringList ignored = Defaults::ignoredApps.value(defaults_);
    // Surplus rows from an earlier fill are dropped here; setItem below takes ownership of each
    // new item and deletes the one it replaces.
    appTable_->setRowCount(int(applications_.size()));
    for (int r = 0; r < applications_.size(); ++r) {
        const ListedApp &app = applications_.at(r);
        auto *name = textItem(applicationName(app));
        // An application without an icon gets an empty one, and its row is shown all the same.
        name->setIcon(AppUtils::applicationIcon(app.bundleId).value_or(QIcon()));
        appTable_->setItem(r, AppName, name);
        appTable_->setItem(r, AppBundleId, textItem(app.bundleId));
        appTable_->setItem(r, AppIgnored, checkItem(ignored.contains(app.bundleId)));
    }
    filling_ = false;
}

void IgnoreSettings::fillTypes()
{
    filling_ = true;
    // Read once per fill, so all rows are ticked against the same list.
    const QStringList ignored = Defaults::ignoredPasteTypes.value(defaults_);
    typeTable_->setRowCount(int(pasteTypes_.size()));
    for (int r = 0; r < pasteTypes_.size(); ++r) {
        const PasteType &t = pasteTypes_.at(r);
        // The MIME name the desktop knows the type by; what is stored and compared stays
        // the type itself, shown in the tooltip where it reads otherwise.
        auto *type = textItem(mimeName(t.id));
        // Keeps the stored type with the item, because the visible text may be a translated label
        // or another MIME name.
        type->setData(Qt::UserRole, t.id);
        if (type->text() != t.id)
            type->setToolTip(settingsText("ignore_type_stored_as").arg(t.id));
        typeTable_->setItem(r, TypeId, type);
        auto *count = textItem(QString::number(t.count));
        count->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        typeTable_->setItem(r, TypeCount, count);
        typeTable_->setItem(r, TypeIgnored, checkItem(isIgnored(t, ignored)));
        typeTable_->setItem(r, TypeName, textItem(t.name));
    }
    filling_ = false;
}

QString IgnoreSettings::mimeName(const QString &type)
{
    // The program's own marks are named in words, not as a MIME name built from its identifier.
    if (type == PasteboardType::fromQuorvella.rawValue())
        return settingsText("ignore_type_own");
    if (type == PasteboardType::pasteStack.rawValue())
        return settingsText("ignore_type_own_stack");
    // The concealed marker is what a password manager's hint becomes; show that hint.
    if (type == QLatin1String(MimeTypeMapping::kConcealed))
        return QString::fromLatin1(MimeTypeMapping::kPasswordHintTarget);
    // Types without a special case above take the name from the general mapping.
    return MimeTypeMapping::mimeForType(type);
}

void IgnoreSettings::refreshChecks()
{
    // Setting a tick raises itemChanged as well. For a row with two spellings of which one is
    // ignored, the handler would otherwise answer the new tick by storing both.
    filling_ = true;
    const QStringList apps = Defaults::ignoredApps.value(defaults_);
    // Only the ticks change, so the selection and the scroll position survive. A default may
    // change while list and table differ in length, hence both bounds and the check for a missing
    // item.
    for (int r = 0; r < applications_.size() && r < appTable_->rowCount(); ++r)
        if (QTableWidgetItem *i = appTable_->item(r, AppIgnored))
            i->setCheckState(apps.contains(applications_.at(r).bundleId) ? Qt::Checked : Qt::Unchecked);
    const QStringList types = Defaults::ignoredPasteTypes.value(defaults_);
    for (int r = 0; r < pasteTypes_.size() && r < typeTable_->rowCount(); ++r) {
        if (QTableWidgetItem *i = typeTable_->item(r, TypeIgnored))
            i->setCheckState(isIgnored(pasteTypes_.at(r), types) ? Qt::Checked : Qt::Unchecked);
    }
    filling_ = false;
}

QString IgnoreSettings::bundleIdForDesktopFile(const QString &path)
{
    const std::optional<DesktopEntry> entry = DesktopEntry::load(path);
    // A file that cannot be loaded, or an entry of another type such as a link, yields an empty
    // identifier, which addApplications skips.
    if (!entry || entry->value(QStringLiteral("Type")) != QLatin1String("Application"))
        return {};
    const QString file = QFileInfo(path).absoluteFilePath();
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString apps = QDir(dir).absoluteFilePath(QStringLiteral("applications"));
        // The slash keeps a sibling folder such as "applications-old" from matching. Folders are
        // tried in their order of precedence, and the first one that contains the file decides.
        if (file.startsWith(apps + QLatin1Char('/')))
            return DesktopEntryIndex::desktopId(apps, file);
    }
    // A file outside these folders goes by its own name: /tmp/foo.desktop gives "foo".
    QString name = QFileInfo(path).fileName();
    if (name.endsWith(QLatin1String(".desktop")))
        name.chop(int(qstrlen(".desktop")));
    return name;
}

void IgnoreSettings::pickApplications()
{
    auto *dialog = new QFileDialog(this, settingsText("choose_an_application"));
    // open() returns at once and the choice arrives through filesSelected, so the dialog must live
    // on after this method and delete itself when it closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(settingsText("desktop_entries_filter") + QStringLiteral(" (*.desktop)"));
    const QStringList dirs = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("applications"),
                                                       QStandardPaths::LocateDirectory);
    // Starts in the system folder if it exists, else in the last folder found, which has the
    // lowest precedence, else in the home folder.
    dialog->setDirectory(dirs.contains(QStringLiteral("/usr/share/applications")) ? QStringLiteral("/usr/share/applications")
                         : dirs.isEmpty()                                         ? QDir::homePath()
                                                                                  : dirs.last());
    connect(dialog, &QFileDialog::filesSelected, this, &IgnoreSettings::addApplications);
    dialog->open();
}

void IgnoreSettings::addApplications(const QStringList &desktopFiles)
{
    for (const QString &file : desktopFiles) {
        const QString id = bundleIdForDesktopFile(file);
        if (id.isEmpty())
            continue;
        printTrace(QStringLiteral("add app: ") + id);
        IgnoreDataHelper::addListedApplication(id, defaults_);
    }
    // Loaded once after the loop, so several picked files cost one refill and one presence
    // question.
    loadApplications();
}

void IgnoreSettings::removeSelectedApplications()
{
    // The identifiers are collected before anything is written, as the rows they come from are
    // replaced by the reload at the end.
    QStringList selected;
    for (const QModelIndex &i : appTable_->selectionModel()->selectedRows())
        if (i.row() < applications_.size())
            selected << applications_.at(i.row()).bundleId;
    if (selected.isEmpty())
        return;
    // The tick is cleared along with the row. An identifier left in ignoredApps could go on being
    // ignored with no row to untick it.
    Defaults::ignoredApps.set(defaults_, IgnoreDataHelper::withEntries(Defaults::ignoredApps.value(defaults_), selected, false));
    IgnoreDataHelper::removeListedApplications(selected, defaults_);
    loadApplications();
}

void IgnoreSettings::ignoreAllListed()
{
    QStringList ids;
    for (const ListedApp &a : applications_)
        ids << a.bundleId;
    // Starting from the stored list keeps ignored identifiers that have no row here.
    const QStringList before = Defaults::ignoredApps.value(defaults_);
    const QStringList after = IgnoreDataHelper::withEntries(before, ids, true);
    // Nothing is written when every listed application is already ignored, which spares the
    // setting's followers a needless change.
    if (after != before)
        Defaults::ignoredApps.set(defaults_, after);
}

void IgnoreSettings::ignoreNone()
{
    // Empties the whole list, including identifiers without a row, so it is not the exact reverse
    // of ignoreAllListed.
    Defaults::ignoredApps.set(defaults_, QStringList());
}

} // namespace qv
