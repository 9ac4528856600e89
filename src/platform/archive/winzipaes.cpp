/*
 * Decrypts a WinZip AES entry piece by piece. The constructor only records the key size and
 * password. begin derives the keys from the header and sets up the cipher and the HMAC. decrypt
 * feeds the still-encrypted bytes to the HMAC and XORs them with an AES counter-mode key stream,
 * and finish compares the first 10 bytes of the HMAC with the stored code. The calls must come in
 * that order, because decrypt and finish use contexts that only a successful begin creates; a
 * library failure is thrown as ZipError, a wrong password or code is reported as false.
 */
#include "platform/archive/winzipaes.h"

#include "platform/archive/ziperror.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace ds::archive {
namespace {

// Iteration count of the PBKDF2 key derivation; the 2-byte password check value follows the salt
// in the header.
constexpr int kIterations = 1000;
constexpr int kCheckSize = 2;
// AES block size: the counter and each key-stream block have this length.
constexpr int kBlock = 16;

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct MacFree {
    void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
};
struct MacCtxFree {
    void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};

[[noreturn]] void cryptoFailure() {
    throw ZipError(QStringLiteral("AES-Entschlüsselung nicht möglich"));
}

} // namespace

// used starts at kBlock, so the first byte decrypt takes makes nextBlock produce a block first.
struct WinZipAesDecryptor::State {
    int keyBytes = 32;
    QByteArray password;
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> cipher;
    std::unique_ptr<EVP_MAC, MacFree> mac;
    std::unique_ptr<EVP_MAC_CTX, MacCtxFree> macCtx;
    unsigned char counter[kBlock] = {};
    unsigned char stream[kBlock] = {};
    int used = kBlock; // bytes of stream taken

    // Adds one to the 16-byte counter, carrying from the first byte onwards, and encrypts it to
    // get the next 16 key-stream bytes; as the counter starts all zero, the first block encrypts a
    // counter of 1.
    void nextBlock() {
        for (unsigned char& byte : counter) // little-endian counter, first block 1
            if (++byte != 0)
                break;
        int length = 0;
        if (EVP_EncryptUpdate(cipher.get(), stream, &length, counter, kBlock) != 1 ||
            length != kBlock)
            cryptoFailure();
        used = 0;
    }
};

WinZipAesDecryptor::WinZipAesDecryptor(int keyBits, const QByteArray& password)
    : d(std::make_unique<State>()) {
    // 128, 192 and 256 bits give 16, 24 or 32 key bytes; begin picks the cipher from this count
    // and uses AES-256 for any other.
    d->keyBytes = keyBits / 8;
    d->password = password;
}

WinZipAesDecryptor::~WinZipAesDecryptor() = default;

qsizetype WinZipAesDecryptor::headerSize() const {
    return d->keyBytes / 2 + kCheckSize; // the salt is half as long as the key
}

bool WinZipAesDecryptor::begin(const QByteArray& header) {
    const int saltSize = d->keyBytes / 2;
    if (header.size() != headerSize())
        return false;
    // Derived bytes: cipher key, then HMAC key, then the 2-byte check; for 256 bits that is 32 +
    // 32 + 2 = 66 bytes from a 16-byte salt in an 18-byte header.
    QByteArray keys(2 * d->keyBytes + kCheckSize, '\0');
    if (PKCS5_PBKDF2_HMAC_SHA1(d->password.constData(), int(d->password.size()),
                               reinterpret_cast<const unsigned char*>(header.constData()), saltSize,
                               kIterations, int(keys.size()),
                               reinterpret_cast<unsigned char*>(keys.data())) != 1)
        cryptoFailure();
    // Compares the derived check bytes with the two header bytes after the salt; a mismatch means
    // the password does not fit and is reported as false, not thrown.
    if (keys.mid(2 * d->keyBytes) != header.mid(saltSize))
        return false;

    // ECB over single counter blocks with padding off is how nextBlock builds the counter-mode
    // stream.
    const EVP_CIPHER* aes = d->keyBytes == 16   ? EVP_aes_128_ecb()
                            : d->keyBytes == 24 ? EVP_aes_192_ecb()
                                                : EVP_aes_256_ecb();
    d->cipher.reset(EVP_CIPHER_CTX_new());
    if (!d->cipher ||
        EVP_EncryptInit_ex(d->cipher.get(), aes, nullptr,
                           reinterpret_cast<const unsigned char*>(keys.constData()),
                           nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(d->cipher.get(), 0) != 1)
        cryptoFailure();

    d->mac.reset(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (!d->mac)
        cryptoFailure();
    d->macCtx.reset(EVP_MAC_CTX_new(d->mac.get()));
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    // The HMAC is SHA-1, keyed with the second keyBytes of the derived material.
    if (!d->macCtx ||
        EVP_MAC_init(d->macCtx.get(),
                     reinterpret_cast<const unsigned char*>(keys.constData()) + d->keyBytes,
                     size_t(d->keyBytes), params) != 1)
        cryptoFailure();
    // Resets the counter and stream position, so that begin starts the stream afresh each time.
    std::fill(std::begin(d->counter), std::end(d->counter), 0);
    d->used = kBlock;
    return true;
}

void WinZipAesDecryptor::decrypt(const char* data, qsizetype size, char* out) {
    // The code is computed over the encrypted bytes, so they go into the HMAC before being XORed.
    if (EVP_MAC_update(d->macCtx.get(), reinterpret_cast<const unsigned char*>(data),
                       size_t(size)) != 1)
        cryptoFailure();
    for (qsizetype i = 0; i < size; ++i) {
        if (d->used == kBlock)
            d->nextBlock();
        out[i] = char(data[i] ^ char(d->stream[d->used++]));
    }
}

bool WinZipAesDecryptor::finish(const QByteArray& mac) {
    unsigned char full[EVP_MAX_MD_SIZE];
    size_t length = 0;
    // Of the 20-byte SHA-1 HMAC only the first kMacSize (10) bytes are compared with the stored
    // code.
    if (EVP_MAC_final(d->macCtx.get(), full, &length, sizeof full) != 1 || length < kMacSize)
        cryptoFailure();
    return mac == QByteArray(reinterpret_cast<const char*>(full), kMacSize);
}

} // namespace ds::archive
