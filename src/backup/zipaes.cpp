#include "backup/zipaes.h"

// SHA-1's own context, a plain structure: the key derivation copies it twice a round, where
// the provider interface would allocate a context each time.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace backup::zipaes {

int SaltSize(int strength) { return strength >= 1 && strength <= 3 ? 4 + 4 * strength : 0; }
int KeySize(int strength) { return strength >= 1 && strength <= 3 ? 8 + 8 * strength : 0; }

namespace {

// Hashes the 20-byte digest at the start of block, with the padding after it, on from the
// state of a padded key, and puts the new digest in its place.
void hashBlock(const SHA_CTX& keyed, unsigned char* block, SHA_CTX& c)
{
    c.h0 = keyed.h0;
    c.h1 = keyed.h1;
    c.h2 = keyed.h2;
    c.h3 = keyed.h3;
    c.h4 = keyed.h4;
    SHA1_Transform(&c, block);
    const SHA_LONG h[] = {c.h0, c.h1, c.h2, c.h3, c.h4};
    for (int i = 0; i < 5; ++i)
        qToBigEndian(quint32(h[i]), block + 4 * i);
}

// PBKDF2-HMAC-SHA1: the padded keys are hashed once, so that a round costs two SHA-1 blocks.
// Every entry of an archive has its own salt, so a backup or restore derives keys hundreds of
// times.
bool pbkdf2Sha1(const QByteArray& password, const QByteArray& salt, int rounds, unsigned char* out, int length)
{
    unsigned char key[SHA_CBLOCK] = {};
    if (password.size() > SHA_CBLOCK)
        SHA1(reinterpret_cast<const unsigned char*>(password.constData()), size_t(password.size()), key);
    else
        std::memcpy(key, password.constData(), size_t(password.size()));
    unsigned char pad[SHA_CBLOCK];
    SHA_CTX inner, outer, c;
    for (int i = 0; i < SHA_CBLOCK; ++i)
        pad[i] = key[i] ^ 0x36;
    bool ok = SHA1_Init(&inner) == 1 && SHA1_Update(&inner, pad, sizeof pad) == 1;
    for (int i = 0; i < SHA_CBLOCK; ++i)
        pad[i] = key[i] ^ 0x5c;
    ok = ok && SHA1_Init(&outer) == 1 && SHA1_Update(&outer, pad, sizeof pad) == 1;
    unsigned char u[SHA_DIGEST_LENGTH], t[SHA_DIGEST_LENGTH];
    // A digest, then SHA-1's padding for the 64 + 20 bytes hashed: 0x80, zeros, the length in bits.
    unsigned char block[SHA_CBLOCK] = {};
    block[SHA_DIGEST_LENGTH] = 0x80;
    qToBigEndian(quint16((SHA_CBLOCK + SHA_DIGEST_LENGTH) * 8), block + SHA_CBLOCK - 2);
    for (int number = 1, done = 0; ok && done < length; ++number) {
        const unsigned char numberBytes[4]
            = {static_cast<unsigned char>(number >> 24), static_cast<unsigned char>(number >> 16),
               static_cast<unsigned char>(number >> 8), static_cast<unsigned char>(number)};
        c = inner;
        ok = SHA1_Update(&c, salt.constData(), size_t(salt.size())) == 1 && SHA1_Update(&c, numberBytes, 4) == 1
             && SHA1_Final(u, &c) == 1;
        c = outer;
        ok = ok && SHA1_Update(&c, u, sizeof u) == 1 && SHA1_Final(u, &c) == 1;
        std::memcpy(t, u, sizeof t);
        // Every later round hashes a digest after a padded key: one block, whose padding
        // stays, given to SHA-1's block function without the copying of Update and Final.
        std::memcpy(block, u, sizeof u);
        for (int r = 1; ok && r < rounds; ++r) {
            hashBlock(inner, block, c);
            hashBlock(outer, block, c);
            for (int j = 0; j < SHA_DIGEST_LENGTH; ++j)
                t[j] ^= block[j];
        }
        const int n = std::min(SHA_DIGEST_LENGTH, length - done);
        std::memcpy(out + done, t, size_t(n));
        done += n;
    }
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(pad, sizeof pad);
    OPENSSL_cleanse(&inner, sizeof inner);
    OPENSSL_cleanse(&outer, sizeof outer);
    OPENSSL_cleanse(&c, sizeof c);
    OPENSSL_cleanse(u, sizeof u);
    OPENSSL_cleanse(t, sizeof t);
    OPENSSL_cleanse(block, sizeof block);
    return ok;
}

} // namespace

bool DeriveKeys(const QByteArray& password, const QByteArray& salt, int strength, Keys* keys)
{
    const int keySize = KeySize(strength);
    if (keySize == 0 || salt.size() != SaltSize(strength))
        return false;
    QByteArray out(2 * keySize + VerifierSize, Qt::Uninitialized);
    if (!pbkdf2Sha1(password, salt, 1000, reinterpret_cast<unsigned char*>(out.data()), int(out.size())))
        return false;
    keys->cipherKey = out.left(keySize);
    keys->macKey = out.mid(keySize, keySize);
    keys->verifier = out.right(VerifierSize);
    return true;
}

namespace {

// Counter blocks enciphered at a time: enough for the processor's pipelined AES.
constexpr size_t BlocksAtOnce = 4096;

const EVP_CIPHER* blockCipher(int keySize)
{
    switch (keySize) {
    case 16:
        return EVP_aes_128_ecb();
    case 24:
        return EVP_aes_192_ecb();
    case 32:
        return EVP_aes_256_ecb();
    }
    return nullptr;
}

} // namespace

struct CounterCipher::State {
    EVP_CIPHER_CTX* ctx = nullptr;
    unsigned char counter[16] = {};
    std::vector<unsigned char> counters = std::vector<unsigned char>(BlocksAtOnce * 16);
    std::vector<unsigned char> stream = std::vector<unsigned char>(BlocksAtOnce * 16);
    size_t used = BlocksAtOnce * 16; // bytes of stream already applied
    ~State() { EVP_CIPHER_CTX_free(ctx); }
};

CounterCipher::CounterCipher(const QByteArray& key) : m_state(std::make_unique<State>())
{
    const EVP_CIPHER* cipher = blockCipher(int(key.size()));
    m_state->ctx = EVP_CIPHER_CTX_new();
    m_ok = cipher && m_state->ctx
           && EVP_EncryptInit_ex(m_state->ctx, cipher, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                                 nullptr)
                  == 1
           && EVP_CIPHER_CTX_set_padding(m_state->ctx, 0) == 1;
}

CounterCipher::~CounterCipher() = default;

bool CounterCipher::refill()
{
    State& s = *m_state;
    // The counter is little-endian over the whole block and starts at 1. Its upper half only
    // changes after 2^64 blocks, so the lower one is counted as a number where it can be.
    const quint64 low = qFromLittleEndian<quint64>(s.counter);
    if (low <= std::numeric_limits<quint64>::max() - BlocksAtOnce) {
        unsigned char* to = s.counters.data();
        for (quint64 b = 1; b <= BlocksAtOnce; ++b, to += 16) {
            qToLittleEndian(low + b, to);
            std::memcpy(to + 8, s.counter + 8, 8);
        }
        qToLittleEndian(low + BlocksAtOnce, s.counter);
    } else {
        for (size_t b = 0; b < BlocksAtOnce; ++b) {
            for (unsigned char& byte : s.counter) {
                if (++byte != 0)
                    break;
            }
            std::memcpy(s.counters.data() + b * 16, s.counter, 16);
        }
    }
    int n = 0;
    if (EVP_EncryptUpdate(s.ctx, s.stream.data(), &n, s.counters.data(), int(s.counters.size())) != 1
        || size_t(n) != s.stream.size())
        return false;
    s.used = 0;
    return true;
}

bool CounterCipher::apply(unsigned char* data, size_t size)
{
    if (!m_ok)
        return false;
    State& s = *m_state;
    while (size > 0) {
        if (s.used == s.stream.size() && !refill()) {
            m_ok = false;
            return false;
        }
        const size_t n = std::min(size, s.stream.size() - s.used);
        const unsigned char* k = s.stream.data() + s.used;
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t d, x;
            std::memcpy(&d, data + i, 8);
            std::memcpy(&x, k + i, 8);
            d ^= x;
            std::memcpy(data + i, &d, 8);
        }
        for (; i < n; ++i)
            data[i] ^= k[i];
        s.used += n;
        data += n;
        size -= n;
    }
    return true;
}

struct Mac::State {
    EVP_MAC* mac = nullptr;
    EVP_MAC_CTX* ctx = nullptr;
    ~State()
    {
        EVP_MAC_CTX_free(ctx);
        EVP_MAC_free(mac);
    }
};

Mac::Mac(const QByteArray& key) : m_state(std::make_unique<State>())
{
    m_state->mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (m_state->mac)
        m_state->ctx = EVP_MAC_CTX_new(m_state->mac);
    char digest[] = "SHA1";
    const OSSL_PARAM params[]
        = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
    m_ok = m_state->ctx
           && EVP_MAC_init(m_state->ctx, reinterpret_cast<const unsigned char*>(key.constData()), size_t(key.size()),
                           params)
                  == 1;
}

Mac::~Mac() = default;

bool Mac::add(const unsigned char* data, size_t size)
{
    m_ok = m_ok && EVP_MAC_update(m_state->ctx, data, size) == 1;
    return m_ok;
}

QByteArray Mac::finish()
{
    unsigned char out[EVP_MAX_MD_SIZE];
    size_t n = 0;
    if (!m_ok || EVP_MAC_final(m_state->ctx, out, &n, sizeof out) != 1 || n < size_t(MacSize))
        return {};
    return QByteArray(reinterpret_cast<const char*>(out), MacSize);
}

bool SameCode(const QByteArray& a, const QByteArray& b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

} // namespace backup::zipaes
