#include "foundation/LibraryMessages.h"

#include <QLoggingCategory>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

Q_LOGGING_CATEGORY(lcOwn, "qv.test.own", QtDebugMsg)

QStringList *received = nullptr;

void record(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    if (received)
        received->append(QString::fromLatin1(context.category ? context.category : "?") + QLatin1Char('|') + message);
}

} // namespace

// Qt 6.4's FFmpeg plug-in prints ">>>> listing codecs" whenever it starts; that line goes,
// and nothing else does, however alike.
TEST(LibraryMessages, OnlyTheKnownLibraryLinesAreDropped)
{
    QStringList seen;
    received = &seen;
    const QtMessageHandler before = qInstallMessageHandler(record);
    qv::LibraryMessages::install();

    qDebug() << ">>>> listing codecs";
    qDebug("%s", ">>>> listing codecs");
    qDebug() << ">>>> listing codecs and more";
    qInfo("%s", ">>>> listing codecs");
    qWarning("%s", ">>>> listing codecs");
    qCDebug(lcOwn) << ">>>> listing codecs";
    qDebug("%s", "our own debug line");

    qInstallMessageHandler(before);
    received = nullptr;
    EXPECT_EQ(seen, (QStringList{QStringLiteral("default|>>>> listing codecs and more"), QStringLiteral("default|>>>> listing codecs"),
                                 QStringLiteral("default|>>>> listing codecs"), QStringLiteral("qv.test.own|>>>> listing codecs"),
                                 QStringLiteral("default|our own debug line")}));
    EXPECT_TRUE(qv::LibraryMessages::isKnownLibraryLine(QtDebugMsg, "default", QStringLiteral(">>>> listing codecs")));
    EXPECT_FALSE(qv::LibraryMessages::isKnownLibraryLine(QtDebugMsg, nullptr, QStringLiteral(">>>> listing codecs")));
}
