/*
 * Encrypts texts for storage with libsodium's secretbox, under a key kept in the user's
 * configuration folder. SealSecret creates the key on first use and returns a prefix plus the
 * Base64 of nonce, MAC and ciphertext; OpenSecret takes that layout apart again. Both need the
 * same key file, so texts sealed under a lost key cannot be opened. Failure is an empty string
 * from SealSecret and nullopt from OpenSecret.
 */
#include "common/secret.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <sodium.h>

namespace common {
namespace {

std::optional<QByteArray> loadKey(bool create)
{
    QFile file(SecretKeyFilePath());
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray key = file.readAll();
        if (key.size() == crypto_secretbox_KEYBYTES)
            return key;
        // A readable file of the wrong length fails the call even with create set, and is left as
        // it is.
        return std::nullopt;
    }
    if (!create)
        return std::nullopt;
    QDir().mkpath(QFileInfo(file).absolutePath());
    QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
    // The key gets its final name only at commit, so a failed write leaves no partial key there.
    QSaveFile out(SecretKeyFilePath());
    if (!out.open(QIODevice::WriteOnly))
        return std::nullopt;
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(key);
    if (!out.commit())
        return std::nullopt;
    return key;
}

} // namespace

QString SecretKeyFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/dalora/secret.key");
}

QString SealSecret(const QString& plain)
{
    // A repeated sodium_init returns 1, so only a negative value is a failure.
    if (sodium_init() < 0)
        return QString();
    const auto key = loadKey(true);
    if (!key)
        return QString();
    const QByteArray message = plain.toUtf8();
    // 24 bytes of nonce, 16 of MAC, then the text: 10 bytes of UTF-8 make a box of 50.
    QByteArray box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size(), Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    // Fresh for each call, so equal texts seal differently; it is stored in front because opening
    // needs it.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(message.constData()), message.size(), nonce,
                          reinterpret_cast<const unsigned char*>(key->constData()));
    return kSealedPrefix + QString::fromLatin1(box.toBase64());
}

std::optional<QString> OpenSecret(const QString& stored)
{
    if (!stored.startsWith(kSealedPrefix))
        return stored;
    if (sodium_init() < 0)
        return std::nullopt;
    // No key is created here, since a new one could not open an existing box.
    const auto key = loadKey(false);
    if (!key)
        return std::nullopt;
    const QByteArray box = QByteArray::fromBase64(stored.mid(kSealedPrefix.size()).toLatin1());
    // Keeps the size computed below from going negative; exactly 40 bytes is a sealed empty text.
    if (box.size() < int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return std::nullopt;
    const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
    QByteArray plain(box.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, Qt::Uninitialized);
    // Fails when the MAC does not match, as with another key or altered bytes.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   box.size() - crypto_secretbox_NONCEBYTES, nonce,
                                   reinterpret_cast<const unsigned char*>(key->constData()))
        != 0)
        return std::nullopt;
    return QString::fromUtf8(plain);
}

} // namespace common
