// Gives a store an ignore list whose rules read the whole of a long copied text and match
// none of the stall benchmark's copies: a regular expression, an end, and a length no copy
// reaches (any of them would drop the copy). For history_stall_bench.sh.
// Usage: qv_ignore_seed STORE_PATH
#include "history/Lists.h"
#include "history/SmartListOption.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/ManagedObjectContext.h"
#include "store/SmartListOptionItem.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s STORE_PATH\n", argv[0]);
        return 2;
    }
    qv::CoreDataManager::Options o;
    o.storePath = QString::fromLocal8Bit(argv[1]);
    o.uiTesting = false;
    qv::CoreDataManager store(o);
    qv::ManagedObjectContext *ctx = store.viewContext();
    if (!ctx) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    qv::GroupItem *list = qv::Lists(store).createIgnoreList(1);
    if (!list)
        return 1;
    list->setMatchAllCases(false);
    QList<qv::SmartListOption> rules(3);
    rules[0].keywordFilterData.type = qv::KeywordMatchType::Regex;
    rules[0].keywordFilterData.keyword = QStringLiteral("[0-9]{40}");
    rules[1].keywordFilterData.type = qv::KeywordMatchType::EndsWith;
    rules[1].keywordFilterData.keyword = QStringLiteral("the end of nothing");
    rules[2].option = qv::FilterType::TextLength;
    rules[2].textLengthFilterData.compare = qv::TextLengthCompare::Gt;
    rules[2].textLengthFilterData.number = 2000000000;
    const QList<qv::SmartListOptionItem *> stored = list->smartListOptions();
    for (qsizetype i = 0; i < rules.size(); ++i) {
        qv::SmartListOptionItem *item = i < stored.size() ? stored.at(i) : ctx->insert<qv::SmartListOptionItem>();
        rules.at(i).saveTo(*item);
        if (i >= stored.size())
            list->addSmartListOptionsObject(item);
    }
    if (!store.save(ctx, QStringLiteral("group-items-changed")))
        return 1;
    std::printf("ignore list made\n");
    return 0;
}
