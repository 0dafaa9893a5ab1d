// Everything in the sync folder may have been written by someone else. Bad files are
// refused with a logged reason; they never crash the import, never stop other files or
// devices, and never make it write outside the data folders.
#include "sync/ChangeSet.h"
#include "sync/SafeDir.h"
#include "sync/SyncFixture.h"
#include "sync/SyncSchema.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>

#include <sys/stat.h>
#include <unistd.h>

using namespace qv;
using namespace qvtest;

namespace {

// A device that exists only as files someone put in the folder.
struct HandWritten {
    HandWritten(const QString &base) : id(newId()), dir(base + QStringLiteral("/devices/") + id)
    {
        QDir().mkpath(dir + QStringLiteral("/changes"));
    }
    QString changeSet(qint64 seq) const { return dir + QStringLiteral("/changes/") + ChangeSetCodec::changeSetName(seq); }
    void write(const QString &path, const QByteArray &bytes) const
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray set(qint64 seq, const QList<SyncChange> &changes) const { return ChangeSetCodec::encode({id, seq, 0, 0, changes}); }
    QString id;
    QString dir;
};

SyncChange textItem(const QString &id, const QString &title)
{
    QJsonObject f;
    f.insert(QStringLiteral("title"), title);
    f.insert(QStringLiteral("numberOfCopies"), 1);
    return {QStringLiteral("HistoryItem"), id, SyncChange::Op::put, {1800000000000, 0}, f};
}

QStringList filesUnder(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    out.sort();
    return out;
}

} // namespace

TEST(SyncHostileFolder, BadFilesAreRefusedWithAReasonAndStopNothingElse)
{
    SyncWorld world;
    auto b = world.device(QStringLiteral("b"));
    // Something outside the data folders that a planted link points at.
    const QString outside = world.profile.path() + QStringLiteral("/outside");
    QDir().mkpath(outside);
    {
        QFile secret(outside + QStringLiteral("/secret.json"));
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write(HandWritten(world.base()).set(1, {textItem(newId(), QStringLiteral("from a link"))}));
    }
    const QStringList outsideBefore = filesUnder(outside);

    // A well-behaved device whose files must still be taken.
    HandWritten good(world.base());
    const QString goodId = newId();
    good.write(good.changeSet(1), good.set(1, {textItem(goodId, QStringLiteral("good"))}));

    struct Case {
        const char *name;
        std::function<void(const HandWritten &)> plant;
        const char *reason; // a part of the logged reason
    };
    const QString unknownFieldId = newId();
    const QList<Case> cases{
        {"truncated", [](const HandWritten &d) { d.write(d.changeSet(1), d.set(1, {textItem(newId(), QStringLiteral("x"))}).left(40)); },
         "malformed JSON"},
        {"oversized", [](const HandWritten &d) { d.write(d.changeSet(1), QByteArray(ChangeSetCodec::kMaxFileBytes + 10, ' ')); }, "too large"},
        {"not JSON", [](const HandWritten &d) { d.write(d.changeSet(1), QByteArray("\x01\x02 hello")); }, "malformed JSON"},
        {"deeply nested",
         [](const HandWritten &d) {
             d.write(d.changeSet(1), "{\"changes\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}");
         },
         "nested too deeply"},
        {"symbolic link", [&](const HandWritten &d) { ASSERT_EQ(::symlink(qPrintable(outside + QStringLiteral("/secret.json")), qPrintable(d.changeSet(1))), 0); },
         "symbolic link"},
        {"FIFO", [](const HandWritten &d) { ASSERT_EQ(::mkfifo(qPrintable(d.changeSet(1)), 0600), 0); }, "not a regular file"},
        {"another device's set", [](const HandWritten &d) { d.write(d.changeSet(1), ChangeSetCodec::encode({newId(), 1, 0, 0, {}})); },
         "another device"},
        {"wrong number", [](const HandWritten &d) { d.write(d.changeSet(1), d.set(7, {})); }, "does not match"},
        {"unknown top-level field",
         [](const HandWritten &d) {
             QJsonObject o = QJsonDocument::fromJson(d.set(1, {})).object();
             o.insert(QStringLiteral("exec"), QStringLiteral("rm -rf"));
             d.write(d.changeSet(1), QJsonDocument(o).toJson());
         },
         "unknown field"},
        {"unknown entity and field",
         [&](const HandWritten &d) {
             SyncChange entity{QStringLiteral("Password"), newId(), SyncChange::Op::put, {1, 0}, {}};
             SyncChange field = textItem(newId(), QStringLiteral("x"));
             field.fields.insert(QStringLiteral("shellCommand"), QStringLiteral("x"));
             SyncChange badType = textItem(newId(), QStringLiteral("x"));
             badType.fields.insert(QStringLiteral("numberOfCopies"), QStringLiteral("many"));
             SyncChange badId = textItem(QStringLiteral("../../etc"), QStringLiteral("x"));
             // Good changes in the same file are still applied.
             d.write(d.changeSet(1), d.set(1, {entity, field, badType, badId, textItem(unknownFieldId, QStringLiteral("kept"))}));
         },
         "unknown entity"},
    };
    QList<HandWritten> planted;
    for (const Case &c : cases) {
        planted << HandWritten(world.base());
        c.plant(planted.last());
    }
    // A device folder that is a link to somewhere else is not entered.
    ASSERT_EQ(::symlink(qPrintable(outside), qPrintable(world.base() + QStringLiteral("/devices/") + newId())), 0);

    const auto r = b->sync();
    EXPECT_FALSE(r.error.has_value()) << r.error.value_or(QString()).toStdString();
    const QString log = b->traces.join(QLatin1Char('\n'));
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const QString where = QStringLiteral("devices/%1/changes").arg(planted[i].id);
        bool found = false;
        for (const QString &line : b->traces)
            found = found || (line.contains(where) && line.contains(QLatin1String(cases[i].reason)));
        EXPECT_TRUE(found) << log.toStdString();
    }
    EXPECT_TRUE(b->item(goodId));
    EXPECT_TRUE(b->item(unknownFieldId));
    EXPECT_EQ(b->count(EntityKind::HistoryItem), 2);
    EXPECT_EQ(filesUnder(outside), outsideBefore);

    // A later good file of a device whose first file was bad is still taken.
    planted[0].write(planted[0].changeSet(2), planted[0].set(2, {textItem(newId(), QStringLiteral("after a bad one"))}));
    b->sync();
    EXPECT_EQ(b->count(EntityKind::HistoryItem), 3);
}

TEST(SyncHostileFolder, ContentBytesAreTakenOnlyWhenTheyAreWhatTheRecordNames)
{
    SyncWorld world;
    auto b = world.device(QStringLiteral("b"));
    HandWritten d(world.base());
    const QString contents = world.base() + QStringLiteral("/contents");
    const QString outside = world.profile.path() + QStringLiteral("/outside-bytes");
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("private bytes of someone else");
    }
    struct Case {
        const char *name;
        QByteArray recordBytes;                 // what the record's size and digest describe
        std::function<void(const QString &)> copy; // what lies in contents/ under the name
        QString fileName;                       // empty: the right name
        bool taken;
    };
    const QList<Case> cases{
        {"right bytes", "right", [](const QString &p) { QFile f(p); f.open(QIODevice::WriteOnly); f.write("right"); }, {}, true},
        {"wrong digest", "right", [](const QString &p) { QFile f(p); f.open(QIODevice::WriteOnly); f.write("wrong"); }, {}, false},
        {"link to a file outside", "private bytes of someone else",
         [&](const QString &p) { ASSERT_EQ(::symlink(qPrintable(outside), qPrintable(p)), 0); }, {}, false},
        {"name escaping the folder", "right", [](const QString &) {}, QStringLiteral("../../escaped"), false},
        {"copy not there yet", "later", [](const QString &) {}, {}, false},
    };
    QList<SyncChange> changes;
    QStringList itemIds, names;
    for (const Case &c : cases) {
        const QString itemId = newId(), contentId = newId();
        const QString name = contentId + QStringLiteral(".public.utf8-plain-text");
        changes << textItem(itemId, QString::fromLatin1(c.name));
        QJsonObject f;
        f.insert(QStringLiteral("type"), QStringLiteral("public.utf8-plain-text"));
        f.insert(QStringLiteral("item"), itemId);
        f.insert(QLatin1String(SyncSchema::kFileName), c.fileName.isEmpty() ? name : c.fileName);
        f.insert(QLatin1String(SyncSchema::kFileSize), double(c.recordBytes.size()));
        f.insert(QLatin1String(SyncSchema::kFileSha256), QString::fromLatin1(QCryptographicHash::hash(c.recordBytes, QCryptographicHash::Sha256).toHex()));
        changes << SyncChange{QStringLiteral("HistoryItemContent"), contentId, SyncChange::Op::put, {1800000000000, 1}, f};
        c.copy(contents + QLatin1Char('/') + name);
        itemIds << itemId;
        names << name;
    }
    d.write(d.changeSet(1), d.set(1, changes));
    b->sync();
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_TRUE(b->item(itemIds[i]));
        const QString local = b->contentDir + QLatin1Char('/') + names[i];
        EXPECT_EQ(QFileInfo::exists(local), cases[i].taken);
        if (cases[i].taken) {
            QFile f(local);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), cases[i].recordBytes);
        }
        EXPECT_FALSE(QFileInfo(local).isSymLink());
    }
    EXPECT_FALSE(QFileInfo::exists(world.profile.path() + QStringLiteral("/escaped")));
    EXPECT_TRUE(b->traces.join(QLatin1Char('\n')).contains(QLatin1String("digest differs")));

    // Bytes that arrive later are fetched by the next pass; a local file is never replaced
    // by a different copy.
    {
        QFile f(contents + QLatin1Char('/') + names[4]);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("later");
    }
    {
        QFile f(contents + QLatin1Char('/') + names[0]);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("RIGHT");
    }
    b->sync();
    QFile later(b->contentDir + QLatin1Char('/') + names[4]);
    ASSERT_TRUE(later.open(QIODevice::ReadOnly));
    EXPECT_EQ(later.readAll(), QByteArray("later"));
    QFile kept(b->contentDir + QLatin1Char('/') + names[0]);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("right"));
}

// A name that must be new: whatever is already under it (a file, a link, a link to nowhere)
// stays as it was, the caller learns the name was taken, and no temporary file is left.
TEST(SyncHostileFolder, CreatingANameThatIsTakenChangesNothing)
{
    TempProfile profile;
    const QString dir = profile.path() + QStringLiteral("/own");
    const QString outside = profile.path() + QStringLiteral("/outside.json");
    QDir().mkpath(dir);
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("outside");
    }
    const auto own = SafeDir::openPath(dir, nullptr);
    ASSERT_TRUE(own);
    enum class There { nothing, file, link, danglingLink };
    const struct {
        const char *name;
        There there;
    } cases[] = {{"a free name", There::nothing}, {"a file", There::file}, {"a link", There::link}, {"a link to nowhere", There::danglingLink}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("%1.json").arg(int(c.there));
        const QString path = dir + QLatin1Char('/') + name;
        if (c.there == There::file) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("first writer");
        } else if (c.there == There::link) {
            ASSERT_TRUE(QFile::link(outside, path));
        } else if (c.there == There::danglingLink) {
            ASSERT_TRUE(QFile::link(profile.path() + QStringLiteral("/nowhere"), path));
        }
        bool taken = true;
        QString error;
        const bool created = own->create(name, "second writer", true, &error, &taken);
        EXPECT_EQ(created, c.there == There::nothing) << error.toStdString();
        EXPECT_EQ(taken, c.there != There::nothing);
        const QFileInfo info(path);
        EXPECT_EQ(info.isSymLink(), c.there == There::link || c.there == There::danglingLink);
        if (c.there == There::nothing || c.there == There::file) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), c.there == There::nothing ? QByteArray("second writer") : QByteArray("first writer"));
        }
    }
    QFile f(outside);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("outside"));
    EXPECT_FALSE(QFileInfo::exists(profile.path() + QStringLiteral("/nowhere")));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::System | QDir::Hidden).filter(QStringLiteral(".tmp")), QStringList());
}
