/*
 * Checks detached signatures with libsodium. verify takes a message in memory and verifyFile maps
 * a file; both end in verifyBytes, which readies the library and checks the lengths first. Each
 * failure on the way comes back as plain false, so a caller cannot tell an unreadable file from a
 * bad signature.
 */
#include "updater/ReleaseSignature.h"

#include <QFile>

#include <sodium.h>

namespace qv::ReleaseSignature {

namespace {

bool ready()
{
    // sodium_init gives 0 on first success and 1 when already initialised, so only a negative
    // value is a failure.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

bool verifyBytes(const unsigned char *data, qint64 size, const QByteArray &signature, const QByteArray &publicKey)
{
    // The library call takes bare pointers without lengths, so a shorter key or signature would be
    // read past its end.
    if (!ready() || signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()), data,
                                       static_cast<unsigned long long>(size),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData()))
           == 0;
}

} // namespace

static_assert(kPublicKeyBytes == crypto_sign_PUBLICKEYBYTES && kSignatureBytes == crypto_sign_BYTES);

QByteArray releasePublicKey()
{
    static const QByteArray key = QByteArray::fromHex(QV_RELEASE_PUBLIC_KEY);
    return key;
}

bool verify(const QByteArray &message, const QByteArray &signature, const QByteArray &publicKey)
{
    return verifyBytes(reinterpret_cast<const unsigned char *>(message.constData()), message.size(), signature, publicKey);
}

bool verifyFile(const QString &path, const QByteArray &signature, const QByteArray &publicKey)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = f.size();
    // Zero bytes cannot be mapped, so an empty file is checked as an empty message.
    if (size == 0)
        return verifyBytes(reinterpret_cast<const unsigned char *>(""), 0, signature, publicKey);
    const uchar *data = f.map(0, size);
    if (!data)
        return false;
    const bool ok = verifyBytes(data, size, signature, publicKey);
    f.unmap(const_cast<uchar *>(data));
    return ok;
}

} // namespace qv::ReleaseSignature
