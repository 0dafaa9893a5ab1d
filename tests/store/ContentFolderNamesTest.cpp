#include "store/ContentFileName.h"
#include "store/ContentFolderNames.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using qv::ContentFileName;
using qv::ContentFolderNames;

namespace {

const QString kFolderItemId = QStringLiteral("3F2A9C4E-01B2-4C3D-8E9F-0A1B2C3D4E5F");
const QString kOtherId = QStringLiteral("0A1B2C3D-4E5F-4C3D-8E9F-3F2A9C4E01B2");

QSet<QString> asSet(const QList<QByteArray> &names)
{
    QSet<QString> set;
    for (const QByteArray &name : names)
        set.insert(QFile::decodeName(name));
    return set;
}

QSet<QString> asSet(const QStringList &names)
{
    return QSet<QString>(names.begin(), names.end());
}

} // namespace

// Every shape of name a folder may hold, compact or kept as it stands, is found exactly
// from the row that names it and is a left-over otherwise.
TEST(ContentFolderNames, RowsFindTheirFilesWhateverTheNameShape)
{
    const QString oddType = QStringLiteral("text/plain; charset=ütf-8"); // reduced with a digest
    const QString longType = QString(200, QLatin1Char('t'));
    struct Row {
        QString id, type;
    };
    const Row rows[] = {
        {kFolderItemId, QStringLiteral("public.png")},
        {kFolderItemId, QStringLiteral("public.utf8-plain-text")}, // same identifier, another type
        {kOtherId, QString()},                            // "unknown"
        {kOtherId, oddType},
        {kFolderItemId.toLower(), QStringLiteral("public.png")}, // lower case: another name
        {kOtherId, longType},
    };
    QStringList folder;
    for (const Row &row : rows)
        folder << *ContentFileName::make(row.id, row.type);
    // Left-overs: another type of a known identifier, a type no row has, a case twin, odd names.
    const QStringList leftOvers = {kOtherId + QStringLiteral(".public.png"), kFolderItemId + QStringLiteral(".public.tiff"),
                                   kOtherId.toLower() + QStringLiteral(".unknown"), QStringLiteral("notes.txt"),
                                   kFolderItemId + QStringLiteral(".tÿpe"), kFolderItemId + QStringLiteral("."), kFolderItemId};
    ContentFolderNames names;
    for (const QString &name : folder + leftOvers)
        names.add(QFile::encodeName(name));
    names.finish();
    ASSERT_EQ(names.size(), folder.size() + leftOvers.size());

    for (const Row &row : rows)
        EXPECT_EQ(names.markNamed(row.id.toUtf8(), row.type.toUtf8()), std::optional<bool>(true))
            << row.id.toStdString() << " " << row.type.toStdString();
    // Rows whose file is gone, and a row that can have no file.
    EXPECT_EQ(names.markNamed(kFolderItemId.toUtf8(), QByteArrayView("public.jpeg")), std::optional<bool>(false));
    EXPECT_EQ(names.markNamed(QByteArrayView("1B2C3D4E-5F0A-4C3D-8E9F-3F2A9C4E01B2"), QByteArrayView("public.png")),
              std::optional<bool>(false));
    EXPECT_EQ(names.markNamed(kFolderItemId.toLower().toUtf8(), QByteArrayView("public.tiff")), std::optional<bool>(false));
    EXPECT_EQ(names.markNamed(QByteArrayView("../../etc/passwd"), QByteArrayView("public.png")), std::nullopt);

    // A second row naming a file already named counts it once.
    EXPECT_EQ(names.markNamed(rows[0].id.toUtf8(), rows[0].type.toUtf8()), std::optional<bool>(true));
    EXPECT_EQ(names.markNamed(*ContentFileName::make(rows[4].id, rows[4].type)), true);

    EXPECT_EQ(asSet(names.unnamed()), asSet(leftOvers));
    EXPECT_EQ(names.namedCount(), qsizetype(std::size(rows)));
}

// The folder's listing stays a few dozen bytes a file: a start over a million files must
// not hold their names as texts.
TEST(ContentFolderNames, AListingOfManyFilesStaysCompact)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int files = 20000;
    for (int i = 0; i < files; ++i) {
        const QString name = *ContentFileName::make(ContentFileName::newPersistentId(),
                                                    i % 3 ? QStringLiteral("public.png") : QStringLiteral("public.utf8-plain-text"));
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir().mkdir(dir.filePath(QStringLiteral("a folder")))); // never a file

    std::optional<ContentFolderNames> names = ContentFolderNames::list(dir.path());
    ASSERT_TRUE(names);
    EXPECT_EQ(names->size(), files);
    EXPECT_LE(names->memoryBytes(), std::size_t(files) * 48);
    EXPECT_EQ(names->unnamed().size(), files);

    EXPECT_EQ(ContentFolderNames::list(dir.filePath(QStringLiteral("none yet")))->size(), 0);
}
