#pragma once
// The AES sealing of a ZIP entry (AE-1 / AE-2): keys from the password by PBKDF2-HMAC-SHA1
// (1000 rounds) over the entry's salt, AES in counter mode with a little-endian counter
// from 1, and HMAC-SHA1 over the encrypted bytes, of which the first 10 end the entry.
// Done with OpenSSL, which uses the processor's AES and SHA instructions where it has them.

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace backup::zipaes {

constexpr int VerifierSize = 2;
constexpr int MacSize = 10;

// 1, 2, 3 for AES-128, -192, -256: the strength byte of the entry's extra field.
int SaltSize(int strength);
int KeySize(int strength);

struct Keys {
    QByteArray cipherKey;
    QByteArray macKey;
    QByteArray verifier; // two bytes stored after the salt
};

// False only when the derivation itself failed.
bool DeriveKeys(const QByteArray& password, const QByteArray& salt, int strength, Keys* keys);

// Encrypts or decrypts (the same operation) a stream, keeping its place across calls.
class CounterCipher {
public:
    explicit CounterCipher(const QByteArray& key);
    ~CounterCipher();
    CounterCipher(const CounterCipher&) = delete;
    CounterCipher& operator=(const CounterCipher&) = delete;
    bool ok() const { return m_ok; }
    // In place; false when the cipher failed.
    bool apply(unsigned char* data, size_t size);

private:
    bool refill();

    struct State;
    std::unique_ptr<State> m_state;
    bool m_ok = false;
};

// HMAC-SHA1 of a stream.
class Mac {
public:
    explicit Mac(const QByteArray& key);
    ~Mac();
    Mac(const Mac&) = delete;
    Mac& operator=(const Mac&) = delete;
    bool ok() const { return m_ok; }
    bool add(const unsigned char* data, size_t size);
    // The first MacSize bytes of the code; empty when it failed.
    QByteArray finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
    bool m_ok = false;
};

// Whether two codes are equal, in time that does not depend on where they differ.
bool SameCode(const QByteArray& a, const QByteArray& b);

} // namespace backup::zipaes
