// Fills a store with N text items (newest first, one second apart) for the start-up
// benchmark: quorvella must start as fast with a long history as with an empty one.
// Usage: qv_seed_store STORE_PATH COUNT
#include "lib/SeedStore.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qvbench::SeedStore seed(argc, argv);
    if (!seed.isOpen())
        return seed.exitCode();
    const int count = seed.count();
    for (int i = 0; i < count; ++i) {
        const QByteArray text = "seeded history item number " + QByteArray::number(i) + " with a line of ordinary text";
        seed.add(i, text, QStringLiteral("org.example.editor"));
        if ((i + 1) % qvbench::SeedStore::kBatch == 0 || i + 1 == count)
            seed.save();
    }
    return seed.finish();
}
