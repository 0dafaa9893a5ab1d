// Every connection the store opens answers the SQL functions that predicates and
// smart-list rules are written with, whoever opened it and whether or not anything was
// registered first. Nothing in this test binary installs them.
#include "StoreFixture.h"

#include "store/FetchRequest.h"
#include "store/Predicate.h"

#include <functional>

using namespace qv;

namespace {

// One rule function call and what it answers for one history item.
struct Call {
    const char *what;
    const char *sql; // a condition over bound parameters
    QVariantList args;
    qint64 expected;
};

const QString kLinkPattern = QStringLiteral(R"((https?:\/\/)([\w\-]+\.)+[\w\-]+(\/[\w\- .\/?%&=]*)?)");

QList<Call> calls()
{
    return {
        {"a whole web address matches the link pattern", "? REGEXP ?",
         {QStringLiteral("https://example.org/docs/page?id=42"), kLinkPattern}, 1},
        {"words around an address are no link", "? REGEXP ?",
         {QStringLiteral("see https://example.org today"), kLinkPattern}, 0},
        {"an address of e-mail matches as a whole", "? REGEXP ?",
         {QStringLiteral("hello@example.com"), QStringLiteral(R"([\w.+-]+@[\w-]+(\.[\w-]+)+)")}, 1},
        {"a pattern that does not compile matches nothing", "? REGEXP ?", {QStringLiteral("(("), QStringLiteral("((")}, 0},
        {"a pattern found anywhere, case folded", "qv_regex_find(?, ?, 1)",
         {QStringLiteral("Hello World"), QStringLiteral("WOR")}, 1},
        {"contains, case folded", "qv_text_match(?, ?, 0, 1)", {QStringLiteral("xABCx"), QStringLiteral("abc")}, 1},
        {"ends with, case kept", "qv_text_match(?, ?, 2, 0)", {QStringLiteral("xABCx"), QStringLiteral("bcx")}, 0},
        {"length in UTF-16 units", "qv_utf16_length(?) = 3", {QStringLiteral("a\U0001F600")}, 1},
        {"contains with Unicode case folding", "qv_icontains(?, ?)", {QStringLiteral("ÄBC"), QStringLiteral("äb")}, 1},
    };
}

// How many of the store's one item a condition selects, through a context.
qint64 countThrough(ManagedObjectContext &ctx, const Call &c, QString *error)
{
    FetchRequest r(EntityKind::HistoryItem);
    r.predicate = Predicate::sql(QString::fromLatin1(c.sql), c.args);
    StoreError e;
    const qint64 n = ctx.count(r, &e);
    if (!e.isNull())
        *error = e.toString();
    return n;
}

// The same condition asked on a bare connection.
qint64 askOn(SqliteDatabase &db, const Call &c, QString *error)
{
    SqlStatement s = db.prepare(QStringLiteral("SELECT (%1)").arg(QString::fromLatin1(c.sql)));
    s.bindAll(c.args);
    if (!s.step()) {
        *error = db.lastError().toString();
        return -1;
    }
    return s.int64(0);
}

} // namespace

TEST(StoreConnections, EveryKindOfConnectionAnswersTheRuleFunctions)
{
    qvtest::StoreFixture file(false);
    qvtest::StoreFixture memory(true);
    for (qvtest::StoreFixture *f : {&file, &memory}) {
        ASSERT_TRUE(f->loaded);
        f->addItem(f->view(), 1);
        ASSERT_TRUE(f->view()->save(QStringLiteral("view-context-save")).saved);
    }

    using Ask = std::function<qint64(const Call &, QString *)>;
    auto background = file.container->newBackgroundContext();
    ASSERT_NE(background, nullptr);
    auto connection = file.container->openConnection();
    ASSERT_NE(connection, nullptr);
    // Another program on the same store file, as a second instance or a tool would be.
    PersistentContainer::Options otherOptions;
    otherOptions.storePath = file.container->storePath();
    PersistentContainer other(otherOptions);
    ASSERT_TRUE(other.loadPersistentStores());
    StoreError openError;
    auto bare = SqliteDatabase::open(file.container->storePath(), false, false, &openError);
    ASSERT_NE(bare, nullptr) << openError.toString().toStdString();

    const struct {
        const char *kind;
        Ask ask;
    } connections[] = {
        {"view context of a store file", [&](const Call &c, QString *err) { return countThrough(*file.view(), c, err); }},
        {"view context of a store in memory", [&](const Call &c, QString *err) { return countThrough(*memory.view(), c, err); }},
        {"background context",
         [&](const Call &c, QString *err) {
             qint64 n = -1;
             background->performAndWait([&] { n = countThrough(*background, c, err); });
             return n;
         }},
        {"a worker's own connection", [&](const Call &c, QString *err) { return askOn(*connection, c, err); }},
        {"another container on the same file",
         [&](const Call &c, QString *err) { return countThrough(*other.viewContext(), c, err); }},
        {"a connection opened straight on the file", [&](const Call &c, QString *err) { return askOn(*bare, c, err); }},
    };
    for (const auto &conn : connections) {
        SCOPED_TRACE(conn.kind);
        for (const Call &c : calls()) {
            SCOPED_TRACE(c.what);
            QString error;
            EXPECT_EQ(conn.ask(c, &error), c.expected);
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        }
    }
}
