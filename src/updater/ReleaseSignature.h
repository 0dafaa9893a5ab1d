#pragma once

#include <QByteArray>
#include <QString>

namespace qv {

// Detached Ed25519 signatures over release archives. The release key's public half is
// built into the program; scripts/release signs with the private half, which never
// enters the repository.
namespace ReleaseSignature {

inline constexpr int kPublicKeyBytes = 32;
inline constexpr int kSignatureBytes = 64;

// The public key every downloaded archive must be signed with.
QByteArray releasePublicKey();

// True when signature (64 bytes) is a valid signature of the file's whole content
// under publicKey (32 bytes). The file is mapped, not read into memory; a missing or
// unreadable file, or a key or signature of the wrong size, is false.
bool verifyFile(const QString &path, const QByteArray &signature, const QByteArray &publicKey);
bool verify(const QByteArray &message, const QByteArray &signature, const QByteArray &publicKey);

} // namespace ReleaseSignature

} // namespace qv
