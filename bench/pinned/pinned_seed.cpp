// Fills a store for the pinned window's benchmark: N items (newest first, one second
// apart) from twelve applications, texts of every length up to a few pages, one in a
// hundred with an alias, one in fifty a colour code; the presets, a "favorite" list with
// one item in fifty and a manual list with one in two hundred.
// Usage: qv_pinned_seed STORE_PATH COUNT
#include "lib/SeedStore.h"

#include "history/ListsColors.h"
#include "history/PresetLists.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QUuid>

#include <random>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qvbench::SeedStore seed(argc, argv);
    if (!seed.isOpen())
        return seed.exitCode();
    qv::CoreDataManager &store = seed.store();
    qv::ManagedObjectContext *ctx = &seed.context();
    qv::PresetLists presets(store);
    const qv::ObjectId favoriteId = presets.ensurePresetLists(true, 2, qv::ListsColors::orange)->objectId();
    presets.ensurePresetLists(false, 1, qv::ListsColors::blue);
    auto *manual = ctx->insert<qv::GroupItem>();
    manual->setName(QStringLiteral("Snippets"));
    manual->setPersistentId(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    manual->setIconBgColor(QStringLiteral("green"));
    manual->setCreatedAt(QDateTime::currentDateTimeUtc());
    store.saveViewContext(QStringLiteral("view-context-save"));
    const qv::ObjectId manualId = manual->objectId();

    const int count = seed.count();
    const QStringList apps{QStringLiteral("org.kde.kate"),     QStringLiteral("firefox"),       QStringLiteral("org.gnome.Terminal"),
                           QStringLiteral("libreoffice-writer"), QStringLiteral("code"),         QStringLiteral("thunderbird"),
                           QStringLiteral("org.kde.konsole"),  QStringLiteral("chromium"),      QStringLiteral("org.gnome.gedit"),
                           QStringLiteral("XTerm"),            QStringLiteral("org.kde.dolphin"), QStringLiteral("slack")};
    const QByteArray words = "the quick brown fox jumps over a lazy dog while copying text between programs all day long ";
    std::mt19937 rng(7);
    for (int i = count - 1; i >= 0; --i) {
        QByteArray text;
        if (i % 50 == 7) {
            text = "#" + QByteArray::number(0x100000 + int(rng() % 0xEFFFFF), 16).toUpper();
        } else {
            const int length = 20 + int(rng() % (i % 10 == 0 ? 3000 : 200));
            text = "item " + QByteArray::number(i) + " ";
            while (text.size() < length)
                text += words.mid(int(rng() % 40), 20);
        }
        // Runs of copies from the same program, as people work.
        const QString app = apps[(i / 7) % apps.size()];
        qv::HistoryItem *item = seed.add(i, text, app);
        if (i % 100 == 3)
            item->setAlias(QStringLiteral("alias %1").arg(i));
        if (i % 50 == 11)
            ctx->existing<qv::GroupItem>(favoriteId)->addItemsObject(item);
        if (i % 200 == 13)
            ctx->existing<qv::GroupItem>(manualId)->addItemsObject(item);
        if (i % qvbench::SeedStore::kBatch == 0)
            seed.save();
    }
    seed.save();
    return seed.finish();
}
