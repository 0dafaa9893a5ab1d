/*
 * Checks the two steps between a downloaded release and its unpacked folder: ReleaseSignature
 * decides whether the bytes match a detached signature, and ArchiveExtractor unpacks them into an
 * existing, empty folder. Keys, signatures and archives are made on the spot by the updatertest
 * helpers, and files live in a QTemporaryDir that goes away with the test. The extractor answers
 * with an optional error, so std::nullopt stands for success and a value for refusal. The refusal
 * cases also look at the disk, since an error returned after a stray file was written would still
 * be a failure.
 */
#include "UpdaterTestSupport.h"

#include "updater/ArchiveExtractor.h"
#include "updater/ReleaseSignature.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qv;
using updatertest::Entry;

// Starts from one valid triple of archive, signature and public key, then changes one part at a
// time, so a false can be put down to that part alone.
TEST(ReleaseSignature, OnlyTheSignedBytesUnderTheRightKeyVerify)
{
    const auto key = updatertest::makeKeyPair();
    const auto other = updatertest::makeKeyPair();
    // 100003 bytes, 100000 of filler and a three-byte tail, so that a change in the middle and a
    // cut at the end can be tried separately.
    const QByteArray archive = QByteArray(100000, 'x') + "end";
    const QByteArray signature = updatertest::sign(archive, key.secretKey);
    QByteArray tampered = archive;
    tampered[5000] = 'y';
    EXPECT_TRUE(ReleaseSignature::verify(archive, signature, key.publicKey));
    EXPECT_FALSE(ReleaseSignature::verify(tampered, signature, key.publicKey));
    EXPECT_FALSE(ReleaseSignature::verify(archive, signature, other.publicKey));
    // This signature is valid in itself, but under the other key; being well formed must not be
    // enough.
    EXPECT_FALSE(ReleaseSignature::verify(archive, updatertest::sign(archive, other.secretKey), key.publicKey));
    // A signature has 64 bytes. One of 63 has to be turned down for its length, while the next
    // check has the right length and the wrong content.
    EXPECT_FALSE(ReleaseSignature::verify(archive, signature.left(63), key.publicKey));
    EXPECT_FALSE(ReleaseSignature::verify(archive, QByteArray(64, '\0'), key.publicKey));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("download"));
    ASSERT_TRUE(updatertest::writeFile(path, archive));
    EXPECT_TRUE(ReleaseSignature::verifyFile(path, signature, key.publicKey));
    // Writes the same path again with 100002 bytes, the last one dropped. verifyFile has to cover
    // the file to its very end to notice.
    ASSERT_TRUE(updatertest::writeFile(path, archive.left(archive.size() - 1)));
    EXPECT_FALSE(ReleaseSignature::verifyFile(path, signature, key.publicKey));
    // A file that can't be read counts as not verified; the caller gets a plain false.
    EXPECT_FALSE(ReleaseSignature::verifyFile(dir.filePath(QStringLiteral("missing")), signature, key.publicKey));
}

TEST(ReleaseSignature, TheBuiltInKeyIsAnEd25519PublicKey)
{
    // Only the length is compared, so replacing the key with another of the same size needs no
    // change here.
    EXPECT_EQ(ReleaseSignature::releasePublicKey().size(), ReleaseSignature::kPublicKeyBytes);
}

// scripts/release signs with openssl; what it makes must verify here.
TEST(ReleaseSignature, SignaturesMadeWithOpensslVerify)
{
    QTemporaryDir dir;
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    const QString data = dir.filePath(QStringLiteral("archive"));
    const QString sig = dir.filePath(QStringLiteral("archive.sig"));
    ASSERT_TRUE(updatertest::writeFile(data, QByteArray(300000, 'q')));
    // Runs openssl to its end, for at most 30 seconds, and returns its standard output. EXPECT_EQ
    // doesn't stop the test, so a failing step prints its arguments and error text and the later
    // steps still run.
    auto run = [](const QStringList &args) {
        QProcess p;
        p.start(QStringLiteral("openssl"), args);
        p.waitForFinished(30000);
        EXPECT_EQ(p.exitCode(), 0) << args.join(QLatin1Char(' ')).toStdString() << p.readAllStandardError().toStdString();
        return p.readAllStandardOutput();
    };
    run({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"), QStringLiteral("-out"), key});
    // Ed25519 signs the message itself and not a digest made beforehand; -rawin tells pkeyutl that
    // the input is the whole message.
    run({QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-rawin"), QStringLiteral("-inkey"), key,
         QStringLiteral("-in"), data, QStringLiteral("-out"), sig});
    // The DER form of an Ed25519 public key is 44 bytes: a 12-byte header and then the 32 raw
    // bytes that verifyFile takes. Hence the cut from the right.
    const QByteArray publicKey = run({QStringLiteral("pkey"), QStringLiteral("-in"), key, QStringLiteral("-pubout"),
                                      QStringLiteral("-outform"), QStringLiteral("DER")})
                                     .right(32);
    EXPECT_TRUE(ReleaseSignature::verifyFile(data, updatertest::readFile(sig), publicKey));
}

TEST(ArchiveExtractor, UnpacksFoldersFilesAndLinksThatStayInside)
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("a.tar.xz"));
    // There are no entries for bin and lib, so the extractor has to create parent folders itself.
    // A symlink's target counts from the link's own folder (bin/lib to ../lib gives
    // quorvella-2.0.0/lib), a hard link's from the top of the archive. The hard link comes after
    // the file it names, which must exist by then.
    ASSERT_TRUE(updatertest::writeArchive(archive, {
        Entry::dir(QStringLiteral("./quorvella-2.0.0/"), 0777),
        Entry::file(QStringLiteral("quorvella-2.0.0/bin/quorvella"), "#!/bin/sh\n", 04777),
        Entry::file(QStringLiteral("quorvella-2.0.0/lib/libx.so.1"), "lib"),
        Entry::symlink(QStringLiteral("quorvella-2.0.0/lib/libx.so"), QStringLiteral("libx.so.1")),
        Entry::symlink(QStringLiteral("quorvella-2.0.0/bin/lib"), QStringLiteral("../lib")),
        Entry::hardlink(QStringLiteral("quorvella-2.0.0/lib/copy"), QStringLiteral("quorvella-2.0.0/lib/libx.so.1")),
    }));
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkdir(out));
    EXPECT_EQ(ArchiveExtractor::extract(archive, out), std::nullopt);
    const QFileInfo exe(out + QStringLiteral("/quorvella-2.0.0/bin/quorvella"));
    EXPECT_TRUE(exe.isFile() && exe.isExecutable());
    // No set-user-id bit and nothing writable by others comes out of an archive.
    EXPECT_EQ(int(exe.permissions() & (QFile::WriteOther | QFile::WriteGroup)), 0);
    EXPECT_EQ(QFileInfo(exe.filePath()).isWritable(), true);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(exe.filePath()).constData(), &st), 0);
    // The mask 07000 covers set-user-id, set-group-id and sticky. QFile's permissions have no
    // flags for these, so the mode is read with stat.
    EXPECT_EQ(st.st_mode & 07000, 0u);
    // readFile follows the symlink, so getting the content also shows that the link resolves.
    EXPECT_EQ(updatertest::readFile(out + QStringLiteral("/quorvella-2.0.0/lib/libx.so")), QByteArray("lib"));
    EXPECT_EQ(updatertest::readFile(out + QStringLiteral("/quorvella-2.0.0/lib/copy")), QByteArray("lib"));
}

TEST(ArchiveExtractor, RefusesEntriesThatReachOutside)
{
    // The case with a dot-dot after a name can't be judged from the text of the link. Read as
    // text, s/up/../.. seen from t comes back to t. On disk s/up is itself a link to t, so the two
    // dot-dots climb from there to the destination and then to its parent.
    const struct {
        const char *name;
        // Not each case ends up outside: t/here points at its own folder, so t/here/file would
        // land in t, and the named pipe stays in t as well. They are refused for going through a
        // link and for their type.
        QList<Entry> entries;
    } cases[] = {
        {"dot-dot in a name", {Entry::file(QStringLiteral("t/../../evil"), "x")}},
        {"dot-dot at the start", {Entry::file(QStringLiteral("../evil"), "x")}},
        {"absolute name", {Entry::file(QStringLiteral("/tmp/qv-evil"), "x")}},
        {"absolute link", {Entry::symlink(QStringLiteral("t/passwd"), QStringLiteral("/etc/passwd"))}},
        {"link climbing out", {Entry::symlink(QStringLiteral("t/up"), QStringLiteral("../.."))}},
        {"dot-dot after a name in a link",
         {Entry::dir(QStringLiteral("t/s/")), Entry::symlink(QStringLiteral("t/s/up"), QStringLiteral("..")),
          Entry::symlink(QStringLiteral("t/out"), QStringLiteral("s/up/../.."))}},
        {"writing through a link",
         {Entry::dir(QStringLiteral("t/")), Entry::symlink(QStringLiteral("t/here"), QStringLiteral(".")),
          Entry::file(QStringLiteral("t/here/file"), "x")}},
        {"hard link out", {Entry::hardlink(QStringLiteral("t/h"), QStringLiteral("../../etc/passwd"))}},
        {"hard link to an absolute path", {Entry::hardlink(QStringLiteral("t/h"), QStringLiteral("/etc/passwd"))}},
        {"a named pipe", {Entry::fifo(QStringLiteral("t/fifo"))}},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString archive = dir.filePath(QStringLiteral("a.tar.xz"));
        ASSERT_TRUE(updatertest::writeArchive(archive, c.entries)) << c.name;
        // Two folders lie between the temporary folder and the destination, so a climbing name
        // lands where the checks below look: ../evil would become deep/er/evil.
        const QString out = dir.filePath(QStringLiteral("deep/er/out"));
        ASSERT_TRUE(QDir().mkpath(out));
        EXPECT_TRUE(ArchiveExtractor::extract(archive, out).has_value()) << c.name;
        // Nothing appeared outside the destination.
        EXPECT_EQ(QDir(dir.filePath(QStringLiteral("deep/er"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{QStringLiteral("out")})
            << c.name;
        // entryList sorts by name, so the expected names must be in that order. Hidden makes dot
        // files show up too.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  (QStringList{QStringLiteral("a.tar.xz"), QStringLiteral("deep")}))
            << c.name;
    }
    // The absolute name points away from the temporary folders, so it gets its own check after the
    // loop.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/qv-evil")));
}

TEST(ArchiveExtractor, ReadsZipAndRefusesWhatIsNoArchive)
{
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("a.zip"));
    ASSERT_TRUE(updatertest::writeArchive(zip, {Entry::file(QStringLiteral("t/f"), "zip")}, true));
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkdir(out));
    EXPECT_EQ(ArchiveExtractor::extract(zip, out), std::nullopt);
    EXPECT_EQ(updatertest::readFile(out + QStringLiteral("/t/f")), QByteArray("zip"));

    const QString junk = dir.filePath(QStringLiteral("junk"));
    ASSERT_TRUE(updatertest::writeFile(junk, "<html>Error 500</html>"));
    // A second empty folder is needed: out already holds t/f, and the extractor would refuse it
    // for that without looking at the junk.
    const QString out2 = dir.filePath(QStringLiteral("out2"));
    ASSERT_TRUE(QDir().mkdir(out2));
    EXPECT_TRUE(ArchiveExtractor::extract(junk, out2).has_value());
    // A destination that is not empty is refused before anything is read.
    EXPECT_TRUE(ArchiveExtractor::extract(zip, out).has_value());
}
