#pragma once

#include "store/ManagedObjectContext.h"
#include "store/PersistentContainer.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <map>

namespace qvbench {

// The folder a benchmark binary works in, removed when it ends.
inline QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

// A store file of n items in workDir(), made once per n and kept for the whole run.
// addItem(context, i, base) inserts item i (0 the oldest) on the store's background
// context; base is n seconds before now. The items are saved in batches of 5000.
template <class AddItem> QString seedStoreFile(int n, AddItem addItem)
{
    static std::map<int, QString> made;
    if (auto it = made.find(n); it != made.end())
        return it->second;
    const QString path = workDir().path() + QStringLiteral("/seed-%1/Storage.sqlite").arg(n);
    QDir().mkpath(QFileInfo(path).path());
    qv::PersistentContainer c({path});
    c.loadPersistentStores();
    auto bg = c.newBackgroundContext();
    bg->performAndWait([&] {
        const QDateTime base = QDateTime::currentDateTimeUtc().addSecs(-n);
        for (int i = 0; i < n; ++i) {
            addItem(*bg, i, base);
            if (i % 5000 == 4999)
                bg->save(QStringLiteral("seed"));
        }
        bg->save(QStringLiteral("seed"));
    });
    bg.reset();
    made[n] = path;
    return path;
}

} // namespace qvbench
