/*
 * Checks which single representation of a clipboard item shareItems() chooses when several are
 * present. FakeItem answers the ShareableItem queries from an ordered list of typed bytes, an
 * optional image and a remote flag. The main test keeps one item and adds a stronger
 * representation at each step, so every expectation also shows that the weaker ones present are
 * passed over.
 */
#include "foundation/ShareItems.h"

#include <QMap>
#include <QUrl>

#include <gtest/gtest.h>

using namespace qv;

namespace {
const QString kFileUrl = QStringLiteral("public.file-url");
const QString kRtf = QStringLiteral("public.rtf");
const QString kHtml = QStringLiteral("public.html");
const QString kText = QStringLiteral("public.utf8-plain-text");

// An item made of (type, bytes) contents in order.
class FakeItem : public ShareableItem {
public:
    QList<std::pair<QString, QByteArray>> contents;
    std::optional<QImage> img;
    bool remote = false;

    std::optional<QImage> image() const override { return img; }
    std::optional<QByteArray> contentData(const QStringList &types) const override
    {
        // The order of contents decides, not the order of types: the first entry whose type was
        // asked for is returned.
        for (const auto &[type, bytes] : contents)
            if (types.contains(type))
                return bytes;
        return std::nullopt;
    }
    bool isFromRemoteClipboard() const override { return remote; }
    std::optional<QString> text() const override
    {
        if (auto t = contentData({kText}))
            return QString::fromUtf8(*t);
        return std::nullopt;
    }
    std::optional<QByteArray> firstContentData() const override
    {
        return contents.isEmpty() ? std::nullopt : std::optional<QByteArray>(contents.first().second);
    }
    QStringList filePasteboardTypes() const override { return {kFileUrl}; }
    QStringList rtfPasteboardTypes() const override { return {kRtf}; }
    QStringList htmlPasteboardTypes() const override { return {kHtml}; }
};
} // namespace

TEST(ShareItems, PreferenceOrder)
{
    FakeItem item;
    EXPECT_TRUE(shareItems(item).isEmpty());

    // No known type matches, so the first content is shared as raw bytes, the last resort.
    item.contents = {{QStringLiteral("com.example.custom"), QByteArray("raw")}};
    EXPECT_EQ(shareItems(item), QVariantList{QByteArray("raw")});

    // Placed in front, so the HTML is now also the first content. The types added next go to the
    // end, which shows that they win by type and not by position.
    item.contents.prepend({kHtml, QByteArray("<b>x</b>")});
    EXPECT_EQ(shareItems(item), QVariantList{QByteArray("<b>x</b>")});

    item.contents.append({kRtf, QByteArray("{\\rtf1 x}")});
    EXPECT_EQ(shareItems(item), QVariantList{QByteArray("{\\rtf1 x}")});

    item.contents.append({kText, QByteArray("hello")});
    EXPECT_EQ(shareItems(item), QVariantList{QStringLiteral("hello")});

    item.contents.append({kFileUrl, QByteArray("file:///home/u/report.pdf")});
    EXPECT_EQ(shareItems(item), QVariantList{QUrl(QStringLiteral("file:///home/u/report.pdf"))});

    item.remote = true; // another device's file path means nothing here
    EXPECT_EQ(shareItems(item), QVariantList{QStringLiteral("hello")});

    // The remote flag is still set, and the image wins over the text all the same.
    item.img = QImage(2, 2, QImage::Format_ARGB32);
    const QVariantList shared = shareItems(item);
    ASSERT_EQ(shared.size(), 1);
    EXPECT_EQ(shared.first().typeId(), QMetaType::QImage);
}

TEST(ShareItems, FileBytesThatAreNoAbsoluteURLAreSkipped)
{
    FakeItem item;
    // The bytes have the file type but no scheme, so they do not make an absolute URL and the
    // choice moves on to the text.
    item.contents = {{kFileUrl, QByteArray("relative/path")}, {kText, QByteArray("t")}};
    EXPECT_EQ(shareItems(item), QVariantList{QStringLiteral("t")});
}
