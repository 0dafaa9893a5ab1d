/*
 * Keeps a content folder's listing in compact form and works out which files no row names. list()
 * passes the entries to add(), which packs a name of identifier and type into 16 bytes and a type
 * number and stores other names whole; finish() then sorts the keys and builds the bucket table.
 * The markNamed() calls look names up and flag them, and unnamed() spells out those left
 * unflagged. Lookups depend on the order finish() made, so no name may be added after it.
 */
#include "store/ContentFolderNames.h"

#include "store/ContentFileName.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <new>
#include <sys/mman.h>

namespace qv {

namespace {

constexpr qsizetype kIdLength = 36;
constexpr qsizetype kFewTypes = 32;

// Upper-case hexadecimal digits' values; -1 for any other byte (lower case is another
// name, kept as it stands). A table: a start reads every file's name.
constexpr std::array<std::int8_t, 256> kHexValues = [] {
    std::array<std::int8_t, 256> t{};
    // Zero is a digit's value, so other bytes need a mark of their own; the sign of -1 is what
    // parseId tests.
    for (auto &v : t)
        v = -1;
    for (int c = '0'; c <= '9'; ++c)
        t[c] = std::int8_t(c - '0');
    for (int c = 'A'; c <= 'F'; ++c)
        t[c] = std::int8_t(c - 'A' + 10);
    return t;
}();

int hexValue(char c)
{
    // Where char is signed, a byte from 0x80 up would index before the table without this cast.
    return kHexValues[static_cast<unsigned char>(c)];
}

bool isPrintableAscii(QByteArrayView text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

// A type ContentFileName uses as it stands.
bool isPlainType(QByteArrayView type)
{
    if (type.isEmpty() || type.size() > ContentFileName::kMaxTypePartLength)
        return false;
    return std::all_of(type.begin(), type.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-'
            || c == '_';
    });
}

} // namespace

bool ContentFolderNames::parseId(QByteArrayView text, std::array<std::uint8_t, 16> &id)
{
    if (text.size() != kIdLength)
        return false;
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return false;
    // Where each byte's two digits start: 8-4-4-4-12.
    static constexpr std::array<std::uint8_t, 16> kAt = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
    int bad = 0;
    for (int b = 0; b < 16; ++b) {
        const int hi = hexValue(text[kAt[b]]), lo = hexValue(text[kAt[b] + 1]);
        // Values 0 to 15 leave the sign bit clear and -1 sets it, so a single bad digit makes bad
        // negative to the end. The digits A1 give 10 << 4 | 1 = 161. id is written even when the
        // result is false.
        bad |= hi | lo;
        id[b] = std::uint8_t(hi << 4 | lo);
    }
    return bad >= 0;
}

bool ContentFolderNames::keyShaped(QByteArrayView name, std::array<std::uint8_t, 16> &id, QByteArrayView &typePart)
{
    // Upper case is required because unnamed() rebuilds the name from the bytes alone and writes
    // upper case. A name ending at the dot passes with an empty type part.
    if (name.size() <= kIdLength || name[kIdLength] != '.' || !parseId(name.first(kIdLength), id))
        return false;
    typePart = name.sliced(kIdLength + 1);
    return isPrintableAscii(typePart);
}

void ContentFolderNames::add(QByteArrayView fileName)
{
    std::array<std::uint8_t, 16> id;
    QByteArrayView typePart;
    if (!keyShaped(fileName, id, typePart)) {
        others_.insert(fileName.toByteArray());
        return;
    }
    const QByteArray part = typePart.toByteArray();
    auto it = typeNumbers_.constFind(part);
    if (it == typeNumbers_.cend()) {
        // A type's number is its index in typeParts_, which markKey and unnamed() use to get the
        // text back, so entries must not be moved or removed.
        it = typeNumbers_.insert(part, std::uint32_t(typeParts_.size()));
        typeParts_ << part;
    }
    keys_.push_back({id, *it});
}

void ContentFolderNames::finish()
{
    std::sort(keys_.begin(), keys_.end());
    keyNamed_.assign(keys_.size(), false);
    // Where the names of each first two identifier bytes start: a lookup searches a few
    // neighbours, not the whole listing (random identifiers spread evenly).
    // About four names a bucket, so that the table stays small beside the names.
    bucketBits_ = 0;
    // 1000 names stop at 8 bits: 4 << 7 = 512 is below 1000, 4 << 8 = 1024 is not, which gives 256
    // buckets. Up to four names share one bucket, and 16 bits is the ceiling.
    while (bucketBits_ < 16 && (std::size_t(4) << bucketBits_) < keys_.size())
        ++bucketBits_;
    const std::size_t buckets = std::size_t(1) << bucketBits_;
    bucketStarts_.assign(buckets + 1, 0);
    // Counts go one slot to the right, so the running sum below turns them into start positions:
    // bucket sizes 3, 0, 2 become 0, 3, 3, 5. Bucket b then spans entries b to b + 1, and the
    // extra last slot closes the final bucket.
    for (const Key &key : keys_)
        ++bucketStarts_[bucketOf(key.id) + 1];
    for (std::size_t b = 1; b <= buckets; ++b)
        bucketStarts_[b] += bucketStarts_[b - 1];
}

bool ContentFolderNames::markKey(const std::array<std::uint8_t, 16> &id, QByteArrayView typePart)
{
    // A folder holds few types: looked up without a copy of the row's type, unless there
    // are many.
    std::uint32_t type = 0;
    if (typeParts_.size() <= kFewTypes) {
        while (type < std::uint32_t(typeParts_.size()) && typeParts_[type] != typePart)
            ++type;
        if (type == std::uint32_t(typeParts_.size()))
            return false; // no file of that type at all
    } else {
        const auto it = typeNumbers_.constFind(typePart.toByteArray());
        if (it == typeNumbers_.cend())
            return false;
        type = *it;
    }
    const Key key{id, type};
    const std::size_t bucket = bucketOf(id);
    const auto end = keys_.begin() + bucketStarts_[bucket + 1];
    const auto it = std::lower_bound(keys_.begin() + bucketStarts_[bucket], end, key);
    if (it == end || *it != key)
        return false;
    const std::size_t at = std::size_t(it - keys_.begin());
    // Several rows may name one file; it is counted once.
    if (!keyNamed_[at]) {
        keyNamed_[at] = true;
        ++namedKeys_;
    }
    return true;
}

bool ContentFolderNames::markNamed(const QString &name)
{
    const QByteArray encoded = QFile::encodeName(name);
    std::array<std::uint8_t, 16> id;
    QByteArrayView typePart;
    // A key-shaped name is looked up among the keys only, since add() sorts names by the same test
    // and never puts one in others_.
    if (keyShaped(encoded, id, typePart))
        return markKey(id, typePart);
    if (!others_.contains(encoded))
        return false;
    othersNamed_.insert(encoded);
    return true;
}

std::optional<bool> ContentFolderNames::markNamed(QByteArrayView persistentId, QByteArrayView type)
{
    // The common row, an identifier the program made and a plain type, without building its name.
    std::array<std::uint8_t, 16> id;
    if (parseId(persistentId, id) && isPlainType(type))
        return markKey(id, type);
    // No value means that no file name can be made from the row, while false means that the name
    // is not in the listing.
    const auto name = ContentFileName::make(QString::fromUtf8(persistentId), QString::fromUtf8(type));
    if (!name)
        return std::nullopt;
    return markNamed(*name);
}

QList<QByteArray> ContentFolderNames::unnamed() const
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    QList<QByteArray> names;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (keyNamed_[i])
            continue;
        QByteArray name;
        name.reserve(kIdLength + 1 + typeParts_[keys_[i].type].size());
        for (int b = 0; b < 16; ++b) {
            // The dashes come before bytes 4, 6, 8 and 10, which restores the 8-4-4-4-12 form
            // parseId reads.
            if (b == 4 || b == 6 || b == 8 || b == 10)
                name += '-';
            name += kHex[keys_[i].id[b] >> 4];
            name += kHex[keys_[i].id[b] & 0xf];
        }
        name += '.';
        name += typeParts_[keys_[i].type];
        names << name;
    }
    for (const QByteArray &name : others_)
        if (!othersNamed_.contains(name))
            names << name;
    return names;
}

void *ContentFolderNames::allocatePages(std::size_t bytes)
{
    void *p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure with MAP_FAILED, which is not null, so a null test would let it
    // through.
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return p;
}

// bytes must be the size given to allocatePages, as munmap releases just the range it is told.
void ContentFolderNames::freePages(void *p, std::size_t bytes)
{
    ::munmap(p, bytes);
}

std::size_t ContentFolderNames::memoryBytes() const
{
    std::size_t others = 0;
    for (const QByteArray &name : others_)
        others += sizeof(QByteArray) + std::size_t(name.capacity());
    // The flags are counted as one bit each; the type tables and othersNamed_ are left out of the
    // sum.
    return keys_.capacity() * sizeof(Key) + keyNamed_.capacity() / 8 + bucketStarts_.capacity() * sizeof(std::uint32_t)
        + others;
}

std::optional<ContentFolderNames> ContentFolderNames::list(const QString &dir, const WorkerShutdown::StopRequested &stop)
{
    ContentFolderNames names;
    DIR *d = ::opendir(QFile::encodeName(dir).constData());
    if (!d) {
        // A missing folder counts as an empty one. finish() is not needed here: with no types
        // known, markKey returns false before it reads the bucket table. Other errors give no
        // value, so an unreadable folder is not taken for an empty one.
        if (errno == ENOENT)
            return names;
        return std::nullopt;
    }
    std::size_t entries = 0;
    while (const dirent *e = ::readdir(d)) {
        // stop is asked once in 4096 entries, so twice for 10000. A stopped listing is returned
        // with the names read so far, and nothing in it says that it is partial.
        if (stop && ++entries % 4096 == 0 && stop())
            break;
        // Some file systems do not report an entry's type; those entries are kept, which is why
        // "." and ".." are tested by name below.
        if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN)
            continue;
        const QByteArrayView name(e->d_name);
        if (name != "." && name != "..")
            names.add(name);
    }
    ::closedir(d);
    names.finish();
    return names;
}

} // namespace qv
