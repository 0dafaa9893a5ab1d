#include "foundation/KeyedArchive.h"

#include <gtest/gtest.h>

using namespace qv;
using Uid = PlistValue::Uid;

namespace {

const PlistValue::Array kObjects{
    "$null",
    PlistValue::Dict{{"$class", Uid{2}}, {"name", Uid{3}}},
    PlistValue::Dict{{"$classname", "Clip"}},
    "first",
};

} // namespace

TEST(KeyedArchive, ResolveFollowsOneReferenceAndRefusesNullAndStrays)
{
    EXPECT_EQ(KeyedArchive::resolve(Uid{3}, kObjects), PlistValue("first"));
    EXPECT_EQ(KeyedArchive::resolve(PlistValue("inline"), kObjects), PlistValue("inline"));
    // Only once: the object at 1 stays as it is, with its references inside.
    EXPECT_EQ(KeyedArchive::resolve(Uid{1}, kObjects), kObjects[1]);
    EXPECT_FALSE(KeyedArchive::resolve(Uid{0}, kObjects));
    EXPECT_FALSE(KeyedArchive::resolve(Uid{4}, kObjects));
    EXPECT_FALSE(KeyedArchive::resolve(Uid{1}, {}));
}

TEST(KeyedArchive, ClassNameInTableAndDecodedForms)
{
    EXPECT_EQ(KeyedArchive::className(kObjects[1], kObjects), QStringLiteral("Clip"));
    // Decoded: the class dictionary stands in place of the reference.
    const PlistValue decoded = PlistValue::Dict{{"$class", kObjects[2]}};
    EXPECT_EQ(KeyedArchive::className(decoded), QStringLiteral("Clip"));
    // A reference with no table, a class pointing at "$null", a name that is no string,
    // and no class at all name nothing.
    EXPECT_FALSE(KeyedArchive::className(kObjects[1]));
    EXPECT_FALSE(KeyedArchive::className(PlistValue::Dict{{"$class", Uid{0}}}, kObjects));
    EXPECT_FALSE(KeyedArchive::className(PlistValue::Dict{{"$class", PlistValue::Dict{{"$classname", qint64(7)}}}}));
    EXPECT_FALSE(KeyedArchive::className(kObjects[3], kObjects));
}
