#pragma once

#include "foundation/PinnedFilter.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QSet>
#include <QWidget>

#include <memory>

#include <functional>
#include <optional>

class QPainter;
class QStandardItemModel;

namespace qv {

class LazyVList;

// One application a copy came from: its bundle identifier and the name it was seen with.
struct PinnedApplication {
    QString bundleId;
    QString appName;
    friend bool operator==(const PinnedApplication &, const PinnedApplication &) = default;
};

// The application filter: every application ("all"), the frontmost one ("current"), then
// each application seen in the history, sorted by name (compared in lower case), with
// its icon and name. A click marks the row and hands its filter over; the current filter's
// row carries the checkmark when the view is shown (none for a list filter). 240 points
// wide, at most 500 high, scrolling when longer. The rows are a LazyVList, each tagged
// with its identifier (the divider and the empty text carry no tag); the list's own
// selection stays empty, so the rows show their choice by the checkmark alone.
class ApplicationView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 240;
    static constexpr int kMaxWidth = 420;

    // The roles of the list's model besides display, decoration and tooltip.
    enum Role { TagRole = Qt::UserRole + 1, CheckedRole, KindRole };
    enum class RowKind { option, divider, empty };

    ApplicationView(QList<PinnedApplication> applications, std::function<void(const PinnedItemFilter &)> onSelected,
                    QWidget *parent = nullptr);
    ~ApplicationView() override;

    LazyVList *list() const { return list_; }
    // The size its rows need (within the bounds above), which the popover takes.
    QSize sizeHint() const override { return minimumSize(); }

    // The rows' identifiers that carry the checkmark: "all", "current" or bundle identifiers.
    const QSet<QString> &selections() const { return selections_; }
    // Marks the row of the filter: all, current or the application (a list: unchanged).
    void syncSelectionWithFilter(const PinnedItemFilter &filter);
    void selectRow(const QString &identifier);
    void selectApplication(const QString &bundleId);
    // The application rows in display order.
    QList<PinnedApplication> sortedApplications() const;
    static QList<PinnedApplication> sorted(QList<PinnedApplication> applications);

    // Paints an option row (icon, title and the checkmark of a chosen row) into rect. The
    // checkmark is drawn in `check` (the accent, white on a highlight), the rest in `foreground`.
    static void paintOptionRow(QPainter &p, const QRect &rect, const std::optional<QIcon> &icon, const QString &title,
                               bool selected, const QColor &foreground, const QColor &check, const QFont &font, qreal dpr);
    static QSize optionRowSize(bool hasIcon, const QString &title, const QFont &font);

private:
    void rebuild();
    void updateChecks();
    void rowClicked(const QModelIndex &index);

    QList<PinnedApplication> applications_;
    std::function<void(const PinnedItemFilter &)> onSelected_;
    QSet<QString> selections_;
    std::unique_ptr<QStandardItemModel> model_;
    LazyVList *list_ = nullptr;
};

} // namespace qv
