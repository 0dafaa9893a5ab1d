#pragma once

#include "settings/SettingsViewKeys.h"

#include <QList>
#include <QObject>

#include <functional>

namespace qv {

// The page history of one settings window, like a browser's: every page change asked
// for is pushed, and back and forward move an index through the list. The list is
// never empty and the index always lies inside it; a new history is [general] at 0.
// GUI thread.
class NavigationContext : public QObject {
    Q_OBJECT
public:
    explicit NavigationContext(QObject *parent = nullptr);

    const QList<SettingsViewKeys> &routers() const { return routers_; }
    qint64 routerIndex() const { return routerIndex_; }

    // The page shown. Writing replaces that entry in place (no new entry, the index
    // stays, indexChanged is not sent).
    SettingsViewKeys currentRouter() const { return routers_.at(routerIndex_); }
    void setCurrentRouter(const SettingsViewKeys &page);

    // Drops the entries after the current one, appends the page and makes it current;
    // pushing the page already shown adds a second entry for it.
    void push(const SettingsViewKeys &page);
    bool canGoBack() const { return routerIndex_ > 0; }
    void goBack();
    bool canGoForward() const { return routerIndex_ < routers_.size() - 1; }
    void goForward();
    // Back to [general] at 0.
    void reset();

signals:
    // Any change of the list or the index.
    void changed();
    // The index moved (every push moves it).
    void indexChanged(qint64 index);
    // A page was pushed (a link arrived, the program or the user asked for a page), after
    // the change was announced: a page built for it is there to hear it. Going back and
    // forward pushes nothing, so a page that acts on a link's parameters acts once.
    void pushed(const qv::SettingsViewKeys &page);

private:
    void setIndex(qint64 index);

    QList<SettingsViewKeys> routers_;
    qint64 routerIndex_ = 0;
};

// Asks a settings window for a page; outside a settings window it does nothing.
using NavigateAction = std::function<void(const SettingsViewKeys &page)>;

// Tells a page that it was navigated to: at once (the page is on screen) and whenever
// the history's index changes, with the entry then current. The connection lives as
// long as `page`.
void onNavigationRequest(NavigationContext &context, QObject *page,
                         std::function<void(NavigationContext &, const SettingsViewKeys &)> action);

} // namespace qv
