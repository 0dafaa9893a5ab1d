#include "pinned/ApplicationView.h"

#include "foundation/Localization.h"
#include "pinned/ApplicationInfoCache.h"
#include "viewkit/HoveredEffect.h"
#include "viewkit/PlainText.h"
#include "viewkit/SymbolIcons.h"
#include "viewkit/TextStyles.h"
#include "viewkit/ViewEnvironment.h"
#include "viewkit/DerivedPalette.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

const QString kAll = QStringLiteral("all");
const QString kCurrent = QStringLiteral("current");

// Icon, title and the checkmark of a chosen row, drawn in the foreground of the
// environment (a hover effect around the row turns it white); reports clicks.
class OptionRow : public QWidget {
public:
    // The text is a menu's whatever the control size, as in every other menu of the program.
    OptionRow(std::optional<QIcon> icon, QString title, bool /*small*/, bool selected, QColor accent, QWidget *parent)
        : QWidget(parent), icon_(std::move(icon)), title_(std::move(title)), selected_(selected), accent_(std::move(accent)),
          font_(TextStyles::body())
    {
        setFont(font_);
        setAccessibleName(title_);
    }
    std::function<void()> clicked;

    QSize sizeHint() const override
    {
        const QFontMetrics fm(font_);
        // Wide enough for the whole title beside the icon and the checkmark.
        const int width = 8 + (icon_ ? 24 + 6 : 0) + fm.horizontalAdvance(title_) + 8 + 20 + 8;
        return {std::max(kWidthHint, width), std::max(icon_ ? 24 : 0, fm.height()) + 8};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor fg = ViewEnvironment::foregroundStyle(this);
        // The checkmark keeps the accent colour but on the hover highlight, where it
        // turns white with the text.
        const auto *effect = qobject_cast<const HoveredEffect *>(parentWidget());
        const QColor check = HoveredEffect::blend(accent_, effect ? effect->highlight() : 0.0);
        int x = 8;
        if (icon_) {
            const QRect r(x, (height() - 24) / 2, 24, 24);
            QPainterPath clip;
            clip.addRoundedRect(QRectF(r), 6, 6);
            p.save();
            p.setClipPath(clip);
            icon_->paint(&p, r);
            p.restore();
            x = r.right() + 1 + 6;
        }
        const int right = width() - 8 - (selected_ ? 20 : 0);
        p.setFont(font_);
        p.setPen(fg);
        p.drawText(QRect(x, 0, right - x, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetrics(font_).elidedText(title_, Qt::ElideRight, right - x));
        if (selected_)
            p.drawPixmap(QRect(width() - 8 - 14, (height() - 14) / 2, 14, 14),
                         SymbolIcons::tinted(QStringLiteral("checkmark"), QSize(14, 14), check, devicePixelRatioF()));
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && clicked)
            clicked();
    }

private:
    static constexpr int kWidthHint = ApplicationView::kWidth - 16;
    std::optional<QIcon> icon_;
    QString title_;
    bool selected_;
    QColor accent_;
    QFont font_;
};

} // namespace

ApplicationView::ApplicationView(QList<PinnedApplication> applications, std::function<void(const PinnedItemFilter &)> onSelected,
                                 QWidget *parent)
    : QWidget(parent), applications_(std::move(applications)), onSelected_(std::move(onSelected)),
      accent_(ViewEnvironment::accentColor(this))
{
    setMaximumHeight(500);
    rebuild();
}

QList<PinnedApplication> ApplicationView::sorted(QList<PinnedApplication> applications)
{
    std::stable_sort(applications.begin(), applications.end(), [](const PinnedApplication &a, const PinnedApplication &b) {
        return a.appName.toLower() < b.appName.toLower();
    });
    return applications;
}

QList<PinnedApplication> ApplicationView::sortedApplications() const
{
    return sorted(applications_);
}

QWidget *ApplicationView::optionRow(const std::optional<QIcon> &icon, const QString &title, bool small, bool selected,
                                    const QColor &accent, QWidget *parent)
{
    return new OptionRow(icon, title, small, selected, accent, parent);
}

void ApplicationView::setAccentColor(const QColor &color)
{
    accent_ = color;
    // The rows' hover highlight reads the accent from the environment.
    ViewEnvironment::setAccentColor(this, color);
    rebuild();
}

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
    case PinnedItemFilter::Kind::lists:
        break;
    }
    rebuild();
}

void ApplicationView::selectRow(const QString &identifier)
{
    selections_ = {identifier};
    if (onSelected_)
        onSelected_(identifier == kCurrent ? PinnedItemFilter::current() : PinnedItemFilter::all());
}

void ApplicationView::selectApplication(const QString &bundleId)
{
    selections_ = {bundleId};
    if (onSelected_)
        onSelected_(PinnedItemFilter::app(bundleId));
}

void ApplicationView::rebuild()
{
    delete layout();
    qDeleteAll(findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto *inner = new QWidget(scroll);
    auto *column = new QVBoxLayout(inner);
    column->setSpacing(4);
    column->setContentsMargins(0, 0, 0, 0);
    int widest = 0;
    const auto addRow = [&](const std::optional<QIcon> &icon, const QString &title, const QString &id, const QString &tip,
                            std::function<void()> action) {
        auto *row = static_cast<OptionRow *>(optionRow(icon, title, false, selections_.contains(id), accent_, nullptr));
        widest = std::max(widest, row->sizeHint().width());
        row->clicked = std::move(action);
        if (!tip.isEmpty())
            row->setToolTip(tip);
        column->addWidget(new HoveredEffect(row, HoveredStyle::accent(), 6, true, Scheduler::main(), inner));
    };
    addRow(std::nullopt, Localization::localized(QStringLiteral("pin_apps_all")), kAll,
           Localization::localized(QStringLiteral("pin_apps_all_tooltip")), [this] { selectRow(kAll); });
    addRow(std::nullopt, Localization::localized(QStringLiteral("pin_apps_frontmost")), kCurrent,
           Localization::localized(QStringLiteral("pin_apps_frontmost_tooltip")), [this] { selectRow(kCurrent); });
    auto *line = new QFrame(inner);
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);
    const QList<PinnedApplication> apps = sortedApplications();
    for (const PinnedApplication &app : apps) {
        const QString bundleId = app.bundleId;
        addRow(ApplicationInfoCache::shared().icon(bundleId), ApplicationInfoCache::shared().nameOrId(bundleId), bundleId, {},
               [this, bundleId] { selectApplication(bundleId); });
    }
    if (apps.isEmpty()) {
        auto *empty = new QLabel(Localization::localized(QStringLiteral("pin_apps_empty")), inner);
        empty->setTextFormat(Qt::PlainText);
        empty->setFont(TextStyles::body());
        empty->setContentsMargins(8, 2, 8, 2);
        DerivedPalette::dimText(empty, 0.3);
        column->addWidget(empty);
    }
    column->addStretch();
    scroll->setWidget(inner);
    const int wanted = inner->sizeHint().height() + 16;
    setFixedHeight(std::min(500, wanted));
    // As wide as its widest row (within reason: longer names are cut), never narrower
    // than the list's own width.
    setFixedWidth(std::clamp(widest + 16 + scroll->verticalScrollBar()->sizeHint().width(), kWidth, kMaxWidth));
}

} // namespace qv
