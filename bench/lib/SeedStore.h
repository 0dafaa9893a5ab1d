#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>

namespace qv {
class CoreDataManager;
class HistoryItem;
class ManagedObjectContext;
} // namespace qv

namespace qvbench {

// The frame of the tools that seed a long history for the benches over the real
// program, called as "TOOL STORE_PATH COUNT": opens the store, writes the settings the
// program writes beside a store it makes (into the tool's profile: the "migrations"
// record with every migration done, the settings the settings migrations leave), adds
// text items i seconds older than the newest (i = 0 is the newest), saves them in
// batches and, once the store's history processing is done, prints "seeded COUNT items".
//
//   QCoreApplication app(argc, argv);
//   qvbench::SeedStore seed(argc, argv);
//   if (!seed.isOpen())
//       return seed.exitCode();
//   for (int i = 0; i < seed.count(); ++i) {
//       seed.add(i, "item " + QByteArray::number(i), QStringLiteral("org.example.editor"));
//       if ((i + 1) % qvbench::SeedStore::kBatch == 0 || i + 1 == seed.count())
//           seed.save();
//   }
//   return seed.finish();
class SeedStore {
public:
    static constexpr int kBatch = 5000;

    // Prints the usage, or that the store cannot be opened, when it cannot seed.
    SeedStore(int argc, char **argv);
    ~SeedStore();

    bool isOpen() const { return context_ != nullptr; }
    int exitCode() const { return exitCode_; }

    int count() const { return count_; }
    qv::CoreDataManager &store() { return *store_; }
    qv::ManagedObjectContext &context() { return *context_; }

    // A plain-text item copied from `app`, i seconds before the newest (the time of the
    // first call).
    qv::HistoryItem *add(int i, const QByteArray &text, const QString &app);
    // Saves what was added and lets go of its objects.
    void save();
    // Waits for the history processing and reports the count; the tool's exit code.
    int finish();

private:
    std::unique_ptr<qv::CoreDataManager> store_;
    qv::ManagedObjectContext *context_ = nullptr;
    int exitCode_ = 0;
    int count_ = 0;
    QDateTime newest_;
};

} // namespace qvbench
