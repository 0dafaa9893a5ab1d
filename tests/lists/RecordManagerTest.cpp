/*
 * Tests the list of recently used texts that RecordManager keeps in the user defaults under
 * "records". An addition puts a text at the front, drops the oldest beyond the limit and writes
 * the list back as base64-coded JSON texts. The tests compare the manager's records with that
 * stored value, and also plant stored values by hand before creating a manager, since loading
 * happens on construction.
 */
#include "foundation/UserDefaults.h"
#include "lists/RecordManager.h"
#include "testmain/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace qv;

namespace {

struct Records : ::testing::Test {
    // Declared before the defaults because members are built in this order, so the temporary
    // profile exists when the standard defaults are fetched.
    qvtest::TempProfile profile;
    UserDefaults &defaults = UserDefaults::standard();

    QStringList stored() const { return defaults.storedObject(QStringLiteral("records")).toStringList(); }
    QStringList contents(const RecordManager &m) const
    {
        QStringList out;
        for (const Record &r : m.records())
            out << r.content;
        return out;
    }
    // Wraps hand-written JSON in base64 as a stored entry would be, so that only the JSON itself
    // is at fault.
    static QString raw(const QByteArray &json) { return QString::fromLatin1(json.toBase64()); }
};

} // namespace

TEST_F(Records, AddingMovesAnEqualRecordToTheFrontKeepingItsIdentity)
{
    RecordManager m(12);
    m.addRecord(QStringLiteral("😀"));
    const Record first = m.records().first();
    m.addRecord(QStringLiteral("🐶"));
    m.addRecord(QStringLiteral("😀"));
    ASSERT_EQ(m.records().size(), 2);
    EXPECT_EQ(m.records().first(), first); // same id, same first-recorded time
    EXPECT_EQ(contents(m), (QStringList{QStringLiteral("😀"), QStringLiteral("🐶")}));
    m.addRecord(QString());                // the empty text is a text like any other
    EXPECT_EQ(m.records().first().content, QString());
    // The emoji, the dog and the empty text: the repeated emoji moved and did not add a fourth
    // entry.
    EXPECT_EQ(stored().size(), 3);
}

TEST_F(Records, CapKeepsTheNewestAndIsStoredNewestFirstAsBase64Json)
{
    RecordManager m(12);
    // Thirteen texts, 0 to 12, go into a list of twelve, so "0" falls out, "12" is first and "1"
    // is last.
    for (int i = 0; i < 13; ++i)
        m.addRecord(QString::number(i));
    ASSERT_EQ(m.records().size(), 12);
    EXPECT_EQ(m.records().first().content, QStringLiteral("12"));
    EXPECT_EQ(m.records().last().content, QStringLiteral("1"));
    const QStringList entries = stored();
    ASSERT_EQ(entries.size(), 12);
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromBase64(entries.first().toLatin1())).object();
    EXPECT_EQ(o.value(QStringLiteral("content")).toString(), QStringLiteral("12"));
    EXPECT_EQ(o.value(QStringLiteral("id")).toString(), m.records().first().id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_TRUE(o.value(QStringLiteral("timestamp")).isDouble());

    RecordManager again(12); // a later start reads the same list
    EXPECT_EQ(again.records(), m.records());
}

TEST_F(Records, UnreadableStoredEntriesAreSkippedAndDroppedAtTheNextAddition)
{
    const QString good = RecordManager::encode({QUuid::createUuid(), QStringLiteral("⭐"), 700000000.5});
    // Only the first of the six entries can be read. This local list hides the fixture's stored(),
    // which is why the last check goes through this->.
    const QStringList stored{
        good,
        raw(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","content":"x"})"),                    // no timestamp
        raw(R"({"id":"not a uuid","content":"x","timestamp":1})"),                                // no UUID
        raw(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","content":2,"timestamp":1})"),         // wrong type
        QStringLiteral("%%% not base64"),
        raw("[1,2]"),
    };
    defaults.set(QStringLiteral("records"), stored);
    RecordManager m(12);
    ASSERT_EQ(m.records().size(), 1);
    EXPECT_EQ(m.records().first().content, QStringLiteral("⭐"));
    EXPECT_EQ(m.records().first().timestamp, 700000000.5);
    m.addRecord(QStringLiteral("🐶"));
    // The star and the dog: the addition rewrote the stored list from the readable records alone.
    EXPECT_EQ(this->stored().size(), 2);
}

TEST_F(Records, StoredValueThatIsNoListOfTextsIsIgnoredWhole)
{
    const QString good = RecordManager::encode({QUuid::createUuid(), QStringLiteral("⭐"), 1});
    // One entry that is not a text spoils the whole list, including the good one. An unreadable
    // text, by contrast, costs only itself.
    defaults.set(QStringLiteral("records"), QVariantList{good, 5});
    EXPECT_TRUE(RecordManager(12).records().isEmpty());
    defaults.set(QStringLiteral("records"), 42);
    EXPECT_TRUE(RecordManager(12).records().isEmpty());
    EXPECT_EQ(defaults.storedObject(QStringLiteral("records")).toInt(), 42); // left as it was
}

TEST_F(Records, LongerStoredListLoadsWholeAndIsCutWhenStored)
{
    QStringList fifteen;
    for (int i = 0; i < 15; ++i)
        fifteen << RecordManager::encode({QUuid::createUuid(), QString::number(i), double(i)});
    defaults.set(QStringLiteral("records"), fifteen);
    RecordManager m(12);
    EXPECT_EQ(m.records().size(), 15);
    // The limit of 12 is not applied on loading, so all 15 are in memory. The addition removes one
    // old record there but writes only the first 12 to the defaults.
    m.addRecord(QStringLiteral("new"));
    EXPECT_EQ(m.records().size(), 15); // one in, one out
    EXPECT_EQ(stored().size(), 12);
}
