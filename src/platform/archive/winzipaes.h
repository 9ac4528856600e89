#pragma once
// Decryption of WinZip AES entry data as the archive stores it: salt, password check value,
// the encrypted data (AES in counter mode) and a 10-byte authentication code over them.
//
// libzip reads such entries itself, but it also compares their CRC, which entries of the
// AE-2 kind leave 0; for stored (not deflated) entries it cannot be told not to, so those
// are decrypted here.

#include <QByteArray>
#include <memory>

namespace ds::archive {

class WinZipAesDecryptor {
public:
    // keyBits: 128, 192 or 256. Throws ZipError when the crypto library fails.
    WinZipAesDecryptor(int keyBits, const QByteArray& password);
    ~WinZipAesDecryptor();
    WinZipAesDecryptor(const WinZipAesDecryptor&) = delete;
    WinZipAesDecryptor& operator=(const WinZipAesDecryptor&) = delete;

    // Bytes before the data (salt and password check) and after it (the code).
    qsizetype headerSize() const;
    static constexpr qsizetype kMacSize = 10;

    // Takes the header; false when the password does not fit it.
    bool begin(const QByteArray& header);
    // Decrypts the next piece of data into out (same size).
    void decrypt(const char* data, qsizetype size, char* out);
    // Whether the code at the end matches all data decrypted.
    bool finish(const QByteArray& mac);

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace ds::archive
