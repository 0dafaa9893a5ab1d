// Page keys, settings links and the page history.
#include "settings/NavigationContext.h"
#include "settings/SettingsViewKeys.h"
#include "settings/SettingsWindowPresenter.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace qv;
using P = SettingsViewKeys::Page;

namespace {

// One row of the link table: the url goes through SettingsViewKeys::from, and page and parameters
// are what must come out. Empty parameters are an expectation too: such a link must carry none.
struct LinkCase {
    const char *url;
    P page;
    SettingsViewKeys::Parameters parameters;
};

// Flattens the history into one string so that a single comparison covers both the entries and the
// position. "general,lists,ocr@2" stands for three entries with the third one current, since the
// index counts from zero.
QString routes(const NavigationContext &c)
{
    QStringList out;
    for (const SettingsViewKeys &k : c.routers())
        out << k.pageKey();
    return out.join(QLatin1Char(',')) + QStringLiteral("@") + QString::number(c.routerIndex());
}

} // namespace

TEST(SettingsLinks, APathComponentIsMatchedAsAPrefixOfTheRouteTextsInPageOrder)
{
    // Where a component fits several route texts, the page order decides: "paste" begins both
    // pasteFormat and pasteStack and gives pasteFormat, and "s" gives shortcuts rather than
    // storage. Matching respects case, and a component longer than the route text does not match,
    // so "OCR" and "ocrx" end at general. In the query a repeated key keeps its last value,
    // "a=b=c" yields "b", and percent escapes stay undecoded.
    const LinkCase cases[] = {
        {"qv://settings", P::general, {}},
        {"qv://settings/", P::general, {}},
        {"qv://settings/ocr", P::ocr, {}},
        {"qv://settings/ocr/anything", P::ocr, {}},
        {"qv://settings/o", P::ocr, {}},
        {"qv://settings/paste", P::pasteFormat, {}},
        {"qv://settings/pasteStack", P::pasteStack, {}},
        {"qv://settings/s", P::shortcuts, {}},
        {"qv://settings/OCR", P::general, {}},
        {"qv://settings/ocrx", P::general, {}},
        {"qv://settings/general?x=1", P::general, {}},
        {"qv://settings/permissions", P::permissions, {}},
        {"qv://settings/mainWindow", P::mainWindow, {}},
        {"qv://settings/appUpdates", P::appUpdates, {}},
        {"qv://settings/lists", P::lists, {}},
        {"qv://settings/lists?action=add", P::lists, {{"action", "add"}}},
        {"qv://settings/lists?action=add&action=edit", P::lists, {{"action", "edit"}}},
        {"qv://settings/lists?a=b=c", P::lists, {{"a", "b"}}},
        {"qv://settings/lists?name=a%20b", P::lists, {{"name", "a%20b"}}},
        {"qv://settings/lists?&&action=add", P::lists, {{"action", "add"}}},
        {"qv://settings/lists?action=edit&id=4F2A", P::lists, {{"action", "edit"}, {"id", "4F2A"}}},
        // Pieces without both a key and a value mean nothing.
        {"qv://settings/lists?x&=y&z=&=&action=add", P::lists, {{"action", "add"}}},
        // Scheme and host are the callers' business.
        {"x://y/ocr", P::ocr, {}},
    };
    for (const LinkCase &c : cases) {
        const SettingsViewKeys k = SettingsViewKeys::from(QUrl(QString::fromLatin1(c.url)));
        EXPECT_EQ(k.page(), c.page) << c.url;
        // Parameters need a comparison of their own, because equality of the keys looks at the
        // page alone.
        EXPECT_EQ(k.parameters(), c.parameters) << c.url;
        // The links that fall back to the general page although they name another page
        // name none: the shell refuses them.
        const QString url = QString::fromLatin1(c.url);
        const bool namesNone = url.endsWith(QLatin1String("/OCR")) || url.endsWith(QLatin1String("/ocrx"));
        EXPECT_EQ(SettingsViewKeys::pageOf(QUrl(url)).has_value(), !namesNone) << c.url;
    }
}

TEST(SettingsLinks, PageKeysCompareByPageAloneAndWriteTheirRouteText)
{
    const SettingsViewKeys withParams = SettingsViewKeys::lists({{"action", "add"}});
    EXPECT_EQ(withParams, SettingsViewKeys(P::lists));
    // Qt's hashed containers need equal values to have equal hashes. As equality ignores the
    // parameters, the hash must leave them out too, or a lookup by page could miss an entry that
    // has parameters.
    EXPECT_EQ(qHash(withParams), qHash(SettingsViewKeys(P::lists)));
    EXPECT_NE(SettingsViewKeys(P::pasteFormat), SettingsViewKeys(P::pasteStack));
    EXPECT_EQ(withParams.path(), QStringLiteral("lists?action=add"));
    EXPECT_EQ(SettingsViewKeys::lists({{"action", "edit"}, {"id", "7"}}).path(), QStringLiteral("lists?action=edit&id=7"));
    EXPECT_EQ(SettingsViewKeys(P::lists).path(), QStringLiteral("lists"));
    EXPECT_EQ(SettingsViewKeys(P::ocr).path(), QStringLiteral("ocr"));

    // Fourteen pages in the page list's order, each with a title of its own.
    const QList<SettingsViewKeys> &all = SettingsViewKeys::allCases();
    ASSERT_EQ(all.size(), 14);
    EXPECT_EQ(all.first().page(), P::general);
    EXPECT_EQ(all.last().page(), P::appUpdates);
    QSet<QString> titles;
    for (const SettingsViewKeys &k : all) {
        EXPECT_EQ(SettingsViewKeys::fromPageKey(k.pageKey()), k);
        // A title equal to its own key counts as a missing English text.
        EXPECT_NE(k.title(), k.titleKey()) << k.titleKey().toStdString() << " has no English text";
        titles.insert(k.title());
    }
    // Page keys are matched exactly. A wrong one gives no value here, unlike a link, which from()
    // turns into the general page.
    EXPECT_FALSE(SettingsViewKeys::fromPageKey(QStringLiteral("Ocr")).has_value());
}

TEST(SettingsLinks, ProgramRoutesAndWholeLinksReachTheSamePages)
{
    using Presenter = SettingsWindowPresenter;
    EXPECT_FALSE(Presenter::pageForRoute(QString()).has_value());
    EXPECT_EQ(Presenter::pageForRoute(QStringLiteral("permissions"))->page(), P::permissions);
    EXPECT_EQ(Presenter::pageForRoute(QStringLiteral("qv://settings/ignore"))->page(), P::ignore);
    const auto lists = Presenter::pageForRoute(QStringLiteral("qv://settings/lists?action=edit&id=9"));
    EXPECT_EQ(lists->parameter(QStringLiteral("id")), QStringLiteral("9"));
    // A route may also be a page name with a query and no scheme or host; its parameters come
    // through as they do from a whole link.
    EXPECT_EQ(Presenter::pageForRoute(QStringLiteral("lists?action=add"))->parameter(QStringLiteral("action")), QStringLiteral("add"));
}

TEST(PageHistory, PushBackForwardAndResetFollowTheBrowserRules)
{
    NavigationContext c;
    EXPECT_EQ(routes(c), QStringLiteral("general@0"));
    EXPECT_FALSE(c.canGoBack());
    EXPECT_FALSE(c.canGoForward());

    c.push(P::lists);
    c.push(P::ocr);
    EXPECT_EQ(routes(c), QStringLiteral("general,lists,ocr@2"));
    EXPECT_TRUE(c.canGoBack());
    EXPECT_FALSE(c.canGoForward());

    // The index goes from 2 to 0 in two steps; the third step has nowhere to go and leaves it at
    // 0. Forward behaves alike at the other end, where the second call below stays at 2.
    c.goBack();
    c.goBack();
    EXPECT_EQ(c.routerIndex(), 0);
    c.goBack();
    EXPECT_EQ(c.routerIndex(), 0);
    c.goForward();
    EXPECT_EQ(c.routerIndex(), 1);
    c.goForward();
    c.goForward();
    EXPECT_EQ(c.routerIndex(), 2);

    // Going back and pushing drops the forward entries.
    c.goBack();
    c.goBack();
    // The index is back at 0 here, so the push drops lists and ocr, appends storage and moves to
    // index 1.
    c.push(P::storage);
    EXPECT_EQ(routes(c), QStringLiteral("general,storage@1"));

    // Writing the current entry replaces it without moving the index.
    QSignalSpy moved(&c, &NavigationContext::indexChanged);
    c.setCurrentRouter(P::backup);
    EXPECT_EQ(routes(c), QStringLiteral("general,backup@1"));
    EXPECT_EQ(moved.count(), 0);

    c.reset();
    EXPECT_EQ(routes(c), QStringLiteral("general@0"));
}

TEST(PageHistory, EveryPushTellsAPageThatItWasNavigatedToWithItsParameters)
{
    NavigationContext c;
    QObject page;
    QStringList told;
    // The callback runs once at registration with the current page, then after pushes, back and
    // forward. That gives the five entries expected below: general at registration, general again
    // from the second push, lists, general on going back, lists on going forward.
    onNavigationRequest(c, &page, [&](NavigationContext &, const SettingsViewKeys &k) { told << k.path(); });
    EXPECT_EQ(told, QStringList{QStringLiteral("general")}); // on screen
    c.push(P::general); // the page already shown: a second entry, and a second notice
    EXPECT_EQ(routes(c), QStringLiteral("general,general@1"));
    QStringList pushed;
    // Connected after the second push of general, so that push is not in the list and the lists
    // link is the sole entry expected.
    QObject::connect(&c, &NavigationContext::pushed, [&](const SettingsViewKeys &k) { pushed << k.path(); });
    c.push(SettingsViewKeys::lists({{"action", "add"}}));
    c.goBack();
    c.goForward();
    EXPECT_EQ(told, (QStringList{QStringLiteral("general"), QStringLiteral("general"), QStringLiteral("lists?action=add"),
                                 QStringLiteral("general"), QStringLiteral("lists?action=add")}));
    // Only the push is a link arriving: back and forward deliver nothing to act on.
    EXPECT_EQ(pushed, QStringList{QStringLiteral("lists?action=add")});
}
