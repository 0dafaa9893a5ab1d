// Final Cut Pro clip data kept in an item's customData survives the store.
#include "StoreFixture.h"

#include "foundation/FCPCustomData.h"
#include "foundation/FCPCustomDataTransformer.h"
#include "foundation/ValueTransformer.h"

using namespace qv;

TEST(CustomData, ClipDataRoundTripsThroughAFileStore)
{
    // The transformer registry is static, so it is emptied before registration and again at the
    // end; a transformer left behind would reach later tests in the same process.
    ValueTransformerRegistry::resetForTesting();
    testing::internal::CaptureStdout();
    FCPCustomDataTransformer::registerTransformer();
    testing::internal::GetCapturedStdout();

    qvtest::StoreFixture f(false);
    auto *item = f.addItem(f.view(), 1);
    const FCPCustomData clip(QStringLiteral("Interview (+2)"), QStringLiteral("01:23.12"));
    ASSERT_TRUE(item->setCustomDataValue(QVariant::fromValue(clip)));
    ASSERT_TRUE(f.view()->save(QStringLiteral("view-context-save")).saved);
    const ObjectId id = item->objectId();

    // The reset makes the context let go of its objects, so the clip is read from the saved row.
    // From here use the id, not `item`.
    f.view()->reset();
    auto *again = f.view()->existing<HistoryItem>(id);
    ASSERT_NE(again, nullptr);
    const QVariant v = again->customDataValue();
    ASSERT_TRUE(v.canConvert<FCPCustomData>());
    EXPECT_EQ(v.value<FCPCustomData>(), clip);

    // Bytes that do not decode give an invalid QVariant.
    again->setCustomData("not an archive");
    EXPECT_FALSE(again->customDataValue().isValid());
    ValueTransformerRegistry::resetForTesting();
}
