#pragma once

#include "foundation/PinnedFilter.h"

#include <QColor>
#include <QIcon>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

namespace qv {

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
// wide, at most 500 high, scrolling when longer.
class ApplicationView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 240;
    static constexpr int kMaxWidth = 420;

    ApplicationView(QList<PinnedApplication> applications, std::function<void(const PinnedItemFilter &)> onSelected,
                    QWidget *parent = nullptr);

    // The rows' identifiers that carry the checkmark: "all", "current" or bundle identifiers.
    const QSet<QString> &selections() const { return selections_; }
    // Marks the row of the filter: all, current or the application (a list: unchanged).
    void syncSelectionWithFilter(const PinnedItemFilter &filter);
    void selectRow(const QString &identifier);
    void selectApplication(const QString &bundleId);
    void setAccentColor(const QColor &color);
    // The application rows in display order.
    QList<PinnedApplication> sortedApplications() const;
    static QList<PinnedApplication> sorted(QList<PinnedApplication> applications);

    // A row of icon, title and checkmark (also the list chooser's rows).
    static QWidget *optionRow(const std::optional<QIcon> &icon, const QString &title, bool small, bool selected,
                              const QColor &accent, QWidget *parent);

private:
    void rebuild();

    QList<PinnedApplication> applications_;
    std::function<void(const PinnedItemFilter &)> onSelected_;
    QSet<QString> selections_;
    QColor accent_;
};

} // namespace qv
