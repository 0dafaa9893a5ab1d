#pragma once

#include "foundation/WorkerShutdown.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <QString>
#include <QList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace qv {

// The names of the files in the content folder, held compactly so that a folder of a
// million files costs tens of megabytes to compare with the rows, not hundreds: a name as
// the program makes it for a content ("<UUID>.<type part>" with an upper-case identifier,
// ContentFileName) is kept as the identifier's 16 bytes and a number for its type part;
// any other name is kept as it stands. Each name can be marked as named by a row; the
// names left unmarked are the left-overs.
class ContentFolderNames {
public:
    // Pages of their own for the listing's arrays, handed back to the system when freed.
    // From the allocator's pools they would stay resident: a worker's pool keeps a large
    // freed block at its top, which trimming leaves alone.
    template <class T>
    struct PageAllocator {
        using value_type = T;
        PageAllocator() = default;
        template <class U>
        PageAllocator(const PageAllocator<U> &)
        {
        }
        T *allocate(std::size_t n) { return static_cast<T *>(allocatePages(n * sizeof(T))); }
        void deallocate(T *p, std::size_t n) { freePages(p, n * sizeof(T)); }
        bool operator==(const PageAllocator &) const { return true; }
    };

    // Adds one name as the file system holds it (each name once, as a folder holds it);
    // then finish() before lookups.
    void add(QByteArrayView fileName);
    void finish();

    // Whether the folder holds `name`; marks it as named by a row.
    bool markNamed(const QString &name);
    // The same for the name ContentFileName::make(persistentId, type) gives, from the
    // store's UTF-8 texts; nothing when the identifier gives no file name.
    std::optional<bool> markNamed(QByteArrayView persistentId, QByteArrayView type);

    // The names no markNamed call named, as the file system holds them.
    QList<QByteArray> unnamed() const;
    // How many of the names were named.
    qsizetype namedCount() const { return namedKeys_ + othersNamed_.size(); }
    qsizetype size() const { return qsizetype(keys_.size()) + others_.size(); }
    // What the listing holds in memory, in bytes (without the few distinct type parts).
    std::size_t memoryBytes() const;

    // The entries of the folder `dir` that may be regular files; nothing when it cannot be
    // read, an empty listing when there is no folder yet. A million names take a second:
    // `stop` is asked every few thousand, and the listing ends early (incomplete) when it
    // answers true.
    static std::optional<ContentFolderNames> list(const QString &dir, const WorkerShutdown::StopRequested &stop = {});

private:
    struct Key {
        std::array<std::uint8_t, 16> id;
        std::uint32_t type;
        auto operator<=>(const Key &) const = default;
    };
    // A name the program makes, upper-case identifier and a type part of printable ASCII:
    // its identifier's bytes and its type part.
    static bool keyShaped(QByteArrayView name, std::array<std::uint8_t, 16> &id, QByteArrayView &typePart);
    static bool parseId(QByteArrayView text, std::array<std::uint8_t, 16> &id);
    bool markKey(const std::array<std::uint8_t, 16> &id, QByteArrayView typePart);

    std::size_t bucketOf(const std::array<std::uint8_t, 16> &id) const
    {
        return (std::size_t(id[0]) << 8 | id[1]) >> (16 - bucketBits_);
    }

    static void *allocatePages(std::size_t bytes);
    static void freePages(void *p, std::size_t bytes);

    std::vector<Key, PageAllocator<Key>> keys_;
    std::vector<std::uint32_t, PageAllocator<std::uint32_t>> bucketStarts_;
    int bucketBits_ = 0;
    std::vector<bool> keyNamed_;
    QHash<QByteArray, std::uint32_t> typeNumbers_;
    QList<QByteArray> typeParts_;
    qsizetype namedKeys_ = 0;
    // Names of any other shape as the file system holds them, and which of them rows named.
    QSet<QByteArray> others_;
    QSet<QByteArray> othersNamed_;
};

} // namespace qv
