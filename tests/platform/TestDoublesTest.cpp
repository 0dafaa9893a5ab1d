// The stand-ins that tests of the layers above use keep the platform interfaces' contract.
#include "doubles/FakeFrontmostAppTracker.h"
#include "doubles/RecordingKeyEventPoster.h"
#include "doubles/RecordingPasteboard.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using qv::PasteboardContent;

TEST(RecordingPasteboard, KeepsThePasteboardContract)
{
    qvtest::RecordingPasteboard pb;
    // Both spies are attached before the first write, so the total at the end covers the whole
    // test.
    QSignalSpy changed(&pb, &qv::Pasteboard::changed);
    QSignalSpy ready(&pb, &qv::Pasteboard::contentReady);
    const QString text = QStringLiteral("public.utf8-plain-text");
    const QString png = QStringLiteral("public.png");

    // Own writes count before write() returns and read back as written.
    pb.write({{text, QByteArray("a")}, {QStringLiteral("public.file-url"), QByteArray("file:///1")},
              {QStringLiteral("public.file-url"), QByteArray("file:///2")}});
    // Three contents, but the file URL type occurs twice and an item holds a type once, so they
    // make two items from a single write.
    EXPECT_EQ(pb.changeCount(), 1);
    EXPECT_EQ(pb.items().size(), 2); // one item per file, as on X11
    EXPECT_EQ(pb.writes().size(), 1);

    // A copy still being read: counted, but no items until it has arrived.
    pb.simulateCopyBeingRead({qv::PasteboardItem{{{text, QByteArray("b")}}}});
    EXPECT_EQ(pb.changeCount(), 2);
    EXPECT_TRUE(pb.isReading());
    EXPECT_TRUE(pb.items().isEmpty());
    pb.finishReading();
    EXPECT_EQ(pb.data(text), QByteArray("b"));
    // The signal carries the change count of the copy that has finished, here 2, so a listener can
    // tell which copy became readable.
    EXPECT_EQ(ready.last().at(0).toLongLong(), 2);

    // Data that arrives only on the second read.
    pb.simulateCopy(QList<PasteboardContent>{{png, QByteArray()}});
    // The 2 is the number of the read that gets the bytes. The empty first read is still counted
    // as a request, hence two requests below.
    pb.deliverLater(png, QByteArray("png"), 2);
    EXPECT_EQ(pb.data(png), QByteArray());
    EXPECT_EQ(pb.data(png), QByteArray("png"));
    EXPECT_EQ(pb.dataRequests(png), 2);

    // Clearing is a change as well: the write made 1, the copy being read 2, the simulated copy 3
    // and this 4. Finishing the read added none, so the changed signal also fired four times.
    pb.clear();
    EXPECT_EQ(pb.changeCount(), 4);
    EXPECT_TRUE(pb.items().isEmpty());
    EXPECT_EQ(changed.size(), 4);
}

TEST(RecordingKeyEventPoster, RecordsOrRefuses)
{
    qvtest::RecordingKeyEventPoster poster;
    EXPECT_TRUE(poster.postCommandV());
    EXPECT_TRUE(poster.post(qv::KeyEventPoster::Stroke::Return));
    poster.setAvailable(false);
    // A refused stroke returns false, leaves an error text and is not recorded, so the list below
    // still holds just the two earlier strokes.
    EXPECT_FALSE(poster.postCommandC());
    EXPECT_FALSE(poster.lastError().isEmpty());
    EXPECT_EQ(poster.posted(), (QList<qv::KeyEventPoster::Stroke>{qv::KeyEventPoster::Stroke::CommandV,
                                                                  qv::KeyEventPoster::Stroke::Return}));
}

TEST(FakeFrontmostAppTracker, AnnouncesActivations)
{
    qvtest::FakeFrontmostAppTracker tracker;
    QSignalSpy activated(&tracker, &qv::FrontmostAppTracker::applicationActivated);
    EXPECT_FALSE(tracker.frontmostApplication().has_value());
    tracker.activate(QStringLiteral("org.kde.kate"), QStringLiteral("Kate"));
    // An unknown application is announced too. Afterwards frontmostApplication() holds a value
    // that is not valid, unlike the empty optional before the first activation.
    tracker.activateUnknown();
    ASSERT_EQ(activated.size(), 2);
    EXPECT_EQ(activated.at(0).at(0).value<qv::RunningApplication>().bundleIdentifier, QStringLiteral("org.kde.kate"));
    EXPECT_FALSE(tracker.frontmostApplication()->isValid());
    // The name stays known although another application is in front by now.
    EXPECT_EQ(tracker.applicationName(QStringLiteral("org.kde.kate")), QStringLiteral("Kate"));
}
