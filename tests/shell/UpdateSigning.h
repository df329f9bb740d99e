#pragma once
// Signs update control files the way the release side does: an Ed25519 key made for the test.
#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <openssl/evp.h>

class TestSigningKey {
public:
    TestSigningKey() { key_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"); }
    ~TestSigningKey() { EVP_PKEY_free(key_); }
    TestSigningKey(const TestSigningKey&) = delete;
    TestSigningKey& operator=(const TestSigningKey&) = delete;

    // Base64 of the raw 32-byte public key, the form the settings hold.
    QString PublicKey() const
    {
        unsigned char raw[32];
        size_t len = sizeof raw;
        EVP_PKEY_get_raw_public_key(key_, raw, &len);
        return QString::fromLatin1(QByteArray(reinterpret_cast<char*>(raw), int(len)).toBase64());
    }

    // The body followed by its signature line.
    QByteArray Sign(const QByteArray& body) const
    {
        unsigned char sig[64];
        size_t len = sizeof sig;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
        EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(body.constData()), body.size());
        EVP_MD_CTX_free(ctx);
        return body + "Signature=" + QByteArray(reinterpret_cast<char*>(sig), int(len)).toBase64() + "\n";
    }

private:
    EVP_PKEY* key_ = nullptr;
};

inline QByteArray Sha256Hex(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}
