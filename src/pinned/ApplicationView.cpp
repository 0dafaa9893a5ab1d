/*
 * Builds the rows of the application filter in an item model, draws them through a delegate and
 * turns clicks into filters. The constructor sets up the list and calls rebuild(), which fills the
 * model and fixes the widget's size from the measured rows. From then on selections_ decides the
 * checkmarks: a click or syncSelectionWithFilter() sets it, and updateChecks() copies it into
 * CheckedRole, which the delegate reads when it paints. The two select methods also report the
 * choice to onSelected_.
 */
#include "pinned/ApplicationView.h"

#include "foundation/Localization.h"
#include "pinned/ApplicationInfoCache.h"
#include "viewkit/HoveredEffect.h"
#include "viewkit/LazyVList.h"
#include "viewkit/LazyVListDelegate.h"
#include "viewkit/SymbolIcons.h"
#include "viewkit/TextStyles.h"
#include "viewkit/ViewEnvironment.h"

#include <QFrame>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

// These tags share TagRole and selections_ with the bundle identifiers, so one set can describe
// whichever row is chosen.
const QString kAll = QStringLiteral("all");
const QString kCurrent = QStringLiteral("current");

// The filter's rows: option rows under the list's hover highlight; the divider and the
// empty text are drawn bare (no tag, no highlight). The checkmark takes the accent around
// the list as it paints (the menu is made before it is placed in the window).
class ApplicationRowDelegate : public LazyVListDelegate {
public:
    explicit ApplicationRowDelegate(QObject *parent) : LazyVListDelegate(parent) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        switch (ApplicationView::RowKind(index.data(ApplicationView::KindRole).toInt())) {
        case ApplicationView::RowKind::option:
            LazyVListDelegate::paint(painter, option, index);
            return;
        case ApplicationView::RowKind::divider: {
            painter->save();
            painter->setPen(option.palette.color(QPalette::Dark));
            const int y = option.rect.center().y();
            painter->drawLine(option.rect.left(), y, option.rect.right(), y);
            painter->restore();
            return;
        }
        case ApplicationView::RowKind::empty: {
            painter->save();
            QColor dim = ViewEnvironment::foregroundStyle(option.widget);
            dim.setAlphaF(0.3);
            painter->setPen(dim);
            painter->setFont(TextStyles::body());
            painter->drawText(option.rect.adjusted(8, 2, -8, -2), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              index.data(Qt::DisplayRole).toString());
            painter->restore();
            return;
        }
        }
    }

protected:
    void paintRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                  const QColor &foreground) const override
    {
        // Without a LazyVList the accent comes from the view environment and the hover amount is
        // 0.0; without a widget the pixel ratio is 1.0.
        const auto *list = qobject_cast<const LazyVList *>(option.widget);
        const QColor accent = list ? list->rowColors().accent : ViewEnvironment::accentColor(option.widget);
        const QVariant icon = index.data(Qt::DecorationRole);
        ApplicationView::paintOptionRow(*painter, option.rect, icon.isValid() ? std::optional(icon.value<QIcon>()) : std::nullopt,
                                        index.data(Qt::DisplayRole).toString(), index.data(ApplicationView::CheckedRole).toBool(),
                                        foreground, HoveredEffect::blend(accent, list ? list->hoverHighlight(index) : 0.0),
                                        TextStyles::body(), option.widget ? option.widget->devicePixelRatioF() : 1.0);
    }
};

} // namespace

ApplicationView::ApplicationView(QList<PinnedApplication> applications, std::function<void(const PinnedItemFilter &)> onSelected,
                                 QWidget *parent)
    : QWidget(parent), applications_(std::move(applications)), onSelected_(std::move(onSelected)),
      model_(std::make_unique<QStandardItemModel>())
{
    setMaximumHeight(500);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    list_ = new LazyVList(Scheduler::main(), this);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->viewport()->setAutoFillBackground(false);
    list_->setTagRole(TagRole);
    list_->setRowAlignment(Qt::AlignLeft);
    list_->setSpacing(4);
    list_->setHoveredStyle(HoveredStyle::accent(), true);
    // A view does not own its delegate or its model: the list is the delegate's parent and frees
    // it, while model_ stays with this class.
    list_->setItemDelegate(new ApplicationRowDelegate(list_));
    list_->setModel(model_.get());
    outer->addWidget(list_);
    connect(list_, &QAbstractItemView::clicked, this, &ApplicationView::rowClicked);
    // Last, because rebuild() reads the list's spacing and scroll bar width to work out the size.
    rebuild();
}

// Members are destroyed before the QWidget base deletes its children, so model_ would otherwise be
// gone while the list is still alive.
ApplicationView::~ApplicationView()
{
    // The list lets go of the model before it goes.
    list_->setModel(nullptr);
}

QList<PinnedApplication> ApplicationView::sorted(QList<PinnedApplication> applications)
{
    // Stable, so names that differ only in case keep the order they came in. The key is the
    // appName handed in, while rebuild() titles the row with the name from ApplicationInfoCache.
    std::stable_sort(applications.begin(), applications.end(), [](const PinnedApplication &a, const PinnedApplication &b) {
        return a.appName.toLower() < b.appName.toLower();
    });
    return applications;
}

QList<PinnedApplication> ApplicationView::sortedApplications() const
{
    return sorted(applications_);
}

// A title 100 wide with an icon needs 8 + 30 + 100 + 8 + 20 + 8 = 174 and is raised to 240 - 16 =
// 224, the view's width inside its layout margins. A font height of 17 gives a row of 24 + 8 = 32
// with an icon and 17 + 8 = 25 without.
QSize ApplicationView::optionRowSize(bool hasIcon, const QString &title, const QFont &font)
{
    const QFontMetrics fm(font);
    // Wide enough for the whole title beside the icon and the checkmark.
    const int width = 8 + (hasIcon ? 24 + 6 : 0) + fm.horizontalAdvance(title) + 8 + 20 + 8;
    return {std::max(kWidth - 16, width), std::max(hasIcon ? 24 : 0, fm.height()) + 8};
}

void ApplicationView::paintOptionRow(QPainter &p, const QRect &rect, const std::optional<QIcon> &icon, const QString &title,
                                     bool selected, const QColor &foreground, const QColor &check, const QFont &font, qreal dpr)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    int x = rect.left() + 8;
    if (icon) {
        const QRect r(x, rect.top() + (rect.height() - 24) / 2, 24, 24);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(r), 6, 6);
        p.save();
        // Intersecting keeps whatever clip the painter already had, and the inner save and restore
        // end the rounded clip before the title is drawn.
        p.setClipPath(clip, Qt::IntersectClip);
        icon->paint(&p, r);
        p.restore();
        // QRect::right() is the last pixel inside, hence the + 1: with rect.left() at 0 the icon
        // covers 8 to 31 and the title starts at 38.
        x = r.right() + 1 + 6;
    }
    // In a rect that starts at 0 and is 224 wide, a chosen row's title ends at 224 - 8 - 20 = 196
    // and its checkmark starts at 224 - 8 - 14 = 202. Other rows give the checkmark's space to the
    // title.
    const int right = rect.right() + 1 - 8 - (selected ? 20 : 0);
    p.setFont(font);
    p.setPen(foreground);
    p.drawText(QRect(x, rect.top(), right - x, rect.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetrics(font).elidedText(title, Qt::ElideRight, right - x));
    if (selected)
        p.drawPixmap(QRect(rect.right() + 1 - 8 - 14, rect.top() + (rect.height() - 14) / 2, 14, 14),
                     SymbolIcons::tinted(QStringLiteral("checkmark"), QSize(14, 14), check, dpr));
    p.restore();
}

// Changes the marks without calling onSelected_, so the owner can pass its current filter in
// without getting it back.
void ApplicationView::syncSelectionWithFilter(const PinnedItemFilter &filter)
{
    switch (filter.kind) {
    case PinnedItemFilter::Kind::app:
        selections_ = {filter.bundleId};
        break;
    case PinnedItemFilter::Kind::current:
        selections_ = {kCurrent};
        break;
    case PinnedItemFilter::Kind::all:
        selections_ = {kAll};
        break;
    // The set stays as it was: an earlier mark remains, and a view not yet given a choice shows
    // none.
    case PinnedItemFilter::Kind::lists:
        break;
    }
    updateChecks();
}

// Any identifier other than "current" hands over the filter for all, so bundle identifiers belong
// in selectApplication().
void ApplicationView::selectRow(const QString &identifier)
{
    selections_ = {identifier};
    updateChecks();
    if (onSelected_)
        onSelected_(identifier == kCurrent ? PinnedItemFilter::current() : PinnedItemFilter::all());
}

void ApplicationView::selectApplication(const QString &bundleId)
{
    selections_ = {bundleId};
    updateChecks();
    if (onSelected_)
        onSelected_(PinnedItemFilter::app(bundleId));
}

void ApplicationView::rowClicked(const QModelIndex &index)
{
    const QString tag = index.data(TagRole).toString();
    if (tag.isEmpty())
        return;
    // rebuild() puts the two fixed rows first, so the position decides here, not the tag. The
    // divider at row 2 has no tag and has already returned above.
    if (index.row() < 2)
        selectRow(tag);
    else
        selectApplication(tag);
}

void ApplicationView::updateChecks()
{
    for (int row = 0; row < model_->rowCount(); ++row) {
        QStandardItem *item = model_->item(row);
        const QVariant tag = item->data(TagRole);
        if (tag.isValid())
            item->setData(selections_.contains(tag.toString()), CheckedRole);
    }
}

void ApplicationView::rebuild()
{
    model_->clear();
    const QFont font = TextStyles::body();
    int widest = 0;
    int rowHeight = 0;
    const auto addRow = [&](RowKind kind, const std::optional<QIcon> &icon, const QString &title, const QString &id,
                            const QString &tip) {
        auto *item = new QStandardItem(title);
        item->setData(int(kind), KindRole);
        item->setEditable(false);
        if (kind == RowKind::option) {
            item->setData(id, TagRole);
            item->setData(selections_.contains(id), CheckedRole);
            const QSize size = optionRowSize(icon.has_value(), title, font);
            widest = std::max(widest, size.width());
            rowHeight = std::max(rowHeight, size.height());
        } else {
            item->setFlags(Qt::NoItemFlags);
        }
        if (icon)
            item->setData(*icon, Qt::DecorationRole);
        if (!tip.isEmpty())
            item->setData(tip, Qt::ToolTipRole);
        model_->appendRow(item);
    };
    addRow(RowKind::option, std::nullopt, Localization::localized(QStringLiteral("pin_apps_all")), kAll,
           Localization::localized(QStringLiteral("pin_apps_all_tooltip")));
    addRow(RowKind::option, std::nullopt, Localization::localized(QStringLiteral("pin_apps_frontmost")), kCurrent,
           Localization::localized(QStringLiteral("pin_apps_frontmost_tooltip")));
    addRow(RowKind::divider, std::nullopt, {}, {}, {});
    const QList<PinnedApplication> apps = sortedApplications();
    for (const PinnedApplication &app : apps) {
        const QString bundleId = app.bundleId;
        addRow(RowKind::option, ApplicationInfoCache::shared().icon(bundleId), ApplicationInfoCache::shared().nameOrId(bundleId),
               bundleId, {});
    }
    if (apps.isEmpty())
        addRow(RowKind::empty, std::nullopt, Localization::localized(QStringLiteral("pin_apps_empty")), {}, {});
    // One height, that of the tallest option row, serves the divider and the empty text too. With
    // two applications and a height of 32 there are 5 rows: 5 * 32 + 4 * 4 + 16 = 192. Fifteen
    // rows would need 552 and get 500, so the list scrolls.
    list_->setItemHeight(rowHeight);
    const int rows = model_->rowCount();
    const int wanted = rows * rowHeight + (rows - 1) * list_->spacing() + 16;
    setFixedHeight(std::min(500, wanted));
    // As wide as its widest row (within reason: longer names are cut), never narrower
    // than the list's own width.
    setFixedWidth(std::clamp(widest + 16 + list_->verticalScrollBar()->sizeHint().width(), kWidth, kMaxWidth));
}

} // namespace qv
