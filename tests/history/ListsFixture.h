/*
 * Fills a private store by hand for the list tests. Items, lists and rules are inserted straight
 * into the manager's view context, where they stay pending until save() writes them. Rules start
 * as plain values built by the free functions and become rows of a list through addRule().
 * labels() goes the other way, turning fetched items back into the ids given to addItem(), so a
 * test can compare order as well as membership.
 */
#pragma once

#include "store/ManagerFixture.h"

#include "history/ItemContents.h"
#include "history/SmartListOption.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/SmartListOptionItem.h"

#include <QUuid>

#include <optional>

namespace qvtest {

// A manager over a private store plus helpers to make items and lists.
struct ListsFixture {
    ManagerFixture m;

    qv::ManagedObjectContext *view() { return m.view(); }
    qv::CoreDataManager &store() { return *m.manager; }

    // An item copied `secs` after a fixed epoch, whose persistent id is `label`. `text`
    // becomes a plain-text content (with its summary); `types` adds contents of other types.
    qv::HistoryItem *addItem(const QString &label, qint64 secs, const std::optional<QString> &text,
                             const QStringList &types = {}, const QString &app = {})
    {
        qv::ManagedObjectContext &ctx = *view();
        auto *item = ctx.insert<qv::HistoryItem>();
        const QDateTime at = QDateTime::fromSecsSinceEpoch(1'700'000'000 + secs, Qt::UTC);
        item->setFirstCopiedAt(at);
        item->setLastCopiedAt(at);
        item->setNumberOfCopies(1);
        item->setPersistentId(label);
        item->setTitle(label);
        // Null means not given: the default argument leaves the field alone, while an empty but
        // non-null string is stored.
        if (!app.isNull())
            item->setApplication(app);
        // Without a value the item gets no text content at all; an empty string still gets one, of
        // zero bytes.
        if (text)
            item->addContentsObject(qv::ItemContents::newContent(ctx, QStringLiteral("public.utf8-plain-text"), text->toUtf8()));
        for (const QString &t : types)
            item->addContentsObject(qv::ItemContents::newContent(ctx, t, QByteArray("x")));
        return item;
    }

    qv::GroupItem *addList(const QString &name, bool smart = false, const QString &presetId = {})
    {
        auto *g = view()->insert<qv::GroupItem>();
        g->setName(name);
        // A fresh random id per list, so tests have to read it from the list.
        g->setPersistentId(QUuid::createUuid().toString(QUuid::WithoutBraces));
        g->setIsSmartList(smart);
        if (!presetId.isNull())
            g->setPresetId(presetId);
        g->setIconBgColor(QStringLiteral("blue"));
        g->setCreatedAt(QDateTime::currentDateTimeUtc());
        return g;
    }

    qv::SmartListOptionItem *addRule(qv::GroupItem *list, const qv::SmartListOption &rule)
    {
        auto *stored = view()->insert<qv::SmartListOptionItem>();
        rule.saveTo(*stored);
        list->addSmartListOptionsObject(stored);
        return stored;
    }

    // ASSERT_TRUE returns from this function only; after a failed save the test is marked as
    // failed but goes on.
    void save() { ASSERT_TRUE(store().saveViewContext(QStringLiteral("test"))); }
};

// Persistent ids of items, in order.
inline QStringList labels(const QList<qv::HistoryItem *> &items)
{
    QStringList out;
    for (qv::HistoryItem *i : items)
        out << i->persistentId();
    return out;
}

inline qv::SmartListOption keywordRule(const QString &keyword, qv::KeywordMatchType type, bool caseSensitive = false,
                                       bool include = true)
{
    qv::SmartListOption r;
    r.option = qv::FilterType::Keyword;
    // Both flags are bool and the data takes include before caseSensitive, the reverse of the
    // parameters, so a swap here would still compile.
    r.keywordFilterData = {keyword, include, caseSensitive, type};
    return r;
}

inline qv::SmartListOption mediaRule(qv::MediaType t, bool include = true)
{
    qv::SmartListOption r;
    r.option = qv::FilterType::MediaType;
    r.mediaTypeFilterData = {t, include};
    return r;
}

inline qv::SmartListOption lengthRule(qv::TextLengthCompare c, qint64 n)
{
    qv::SmartListOption r;
    r.option = qv::FilterType::TextLength;
    r.textLengthFilterData = {c, n};
    return r;
}

} // namespace qvtest
