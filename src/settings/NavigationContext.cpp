/*
 * Keeps a list of visited pages and an index into it. Pushing, going back and going forward all
 * end in setIndex, whose indexChanged signal drives the callbacks set up by onNavigationRequest.
 */
#include "settings/NavigationContext.h"

namespace qv {

NavigationContext::NavigationContext(QObject *parent) : QObject(parent)
{
    routers_ = {SettingsViewKeys(SettingsViewKeys::Page::general)};
}

void NavigationContext::setCurrentRouter(const SettingsViewKeys &page)
{
    routers_[routerIndex_] = page;
    emit changed();
}

void NavigationContext::setIndex(qint64 index)
{
    routerIndex_ = index;
    emit changed();
    emit indexChanged(index);
}

void NavigationContext::push(const SettingsViewKeys &page)
{
    // With [A, B, C] at index 1, pushing D cuts the list to [A, B], appends D and moves to index
    // 2.
    routers_.resize(routerIndex_ + 1);
    routers_.append(page);
    setIndex(routers_.size() - 1);
    emit pushed(page);
}

void NavigationContext::goBack()
{
    if (canGoBack())
        setIndex(routerIndex_ - 1);
}

void NavigationContext::goForward()
{
    if (canGoForward())
        setIndex(routerIndex_ + 1);
}

void NavigationContext::reset()
{
    // Read before the index is overwritten: a reset at index 0 sends changed alone.
    const bool moved = routerIndex_ != 0;
    routers_ = {SettingsViewKeys(SettingsViewKeys::Page::general)};
    routerIndex_ = 0;
    emit changed();
    if (moved)
        emit indexChanged(0);
}

void onNavigationRequest(NavigationContext &context, QObject *page,
                         std::function<void(NavigationContext &, const SettingsViewKeys &)> action)
{
    NavigationContext *c = &context;
    QObject::connect(c, &NavigationContext::indexChanged, page, [c, action](qint64) { action(*c, c->currentRouter()); });
    action(context, context.currentRouter());
}

} // namespace qv
