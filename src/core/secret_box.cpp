/*
 * Seals and opens small text secrets for storage, tagging each sealed value with the sb1: prefix
 * followed by base64. On Windows sealing goes through DPAPI for the current user. Elsewhere it
 * uses libsodium's secretbox with a random nonce and a key file named secret.key in the data
 * folder. Every failure is logged without the secret and returned as an empty text or nullopt, so
 * callers get either the value or nothing.
 */
#include "secret_box.h"

#include "app_paths.h"
#include "atomic_file.h"
#include "log.h"

#include <QByteArray>
#include <QMutex>

#ifdef Q_OS_WIN
#include <dpapi.h>
#include <windows.h>
#else
#include <sodium.h>
#endif

namespace {
const QString kClass = QStringLiteral("SecretBox");
// Marks the stored format. unprotect refuses any value without this prefix and does not treat it
// as plain text.
const QString kPrefix = QStringLiteral("sb1:");

#ifdef Q_OS_WIN
QByteArray dpapi(const QByteArray& in, bool protect) {
    // DATA_BLOB holds a non-const pointer, hence the cast on the input bytes.
    DATA_BLOB src{static_cast<DWORD>(in.size()), reinterpret_cast<BYTE*>(const_cast<char*>(in.constData()))};
    DATA_BLOB out{};
    const BOOL ok = protect ? CryptProtectData(&src, nullptr, nullptr, nullptr, nullptr, 0, &out)
                            : CryptUnprotectData(&src, nullptr, nullptr, nullptr, nullptr, 0, &out);
    // Failure gives an empty array, which the callers read as the error signal.
    if (!ok)
        return {};
    QByteArray r(reinterpret_cast<const char*>(out.pbData), static_cast<qsizetype>(out.cbData));
    // DPAPI allocates the output itself, so it is copied into the QByteArray and then released
    // with LocalFree.
    LocalFree(out.pbData);
    return r;
}
#else
std::optional<QByteArray> readOrMakeKey(const QString& path) {
    if (auto existing = AtomicFile::read(path)) {
        // The file must hold exactly crypto_secretbox_KEYBYTES bytes, which is 32 in libsodium.
        if (existing->size() == crypto_secretbox_KEYBYTES)
            return existing;
        Log::write(kClass, QStringLiteral("Khóa bảo vệ hỏng: ") + path);
        return std::nullopt; // never overwrite a key: that would lose every secret sealed with it
    }
    // When no key file is read, a fresh random key is written with owner read/write only. If that
    // write fails, no key is returned, because a key held only in memory could not open sealed
    // values after a restart.
    QByteArray fresh(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    randombytes_buf(fresh.data(), static_cast<size_t>(fresh.size()));
    if (!AtomicFile::write(path, fresh, 0600))
        return std::nullopt;
    return fresh;
}

// The key of the current data folder; created with owner-only access the first time it is needed. Every
// authenticated LAN request opens a sealed secret, so the key is read from its file once per folder and then
// kept in memory; a folder whose key cannot be read is tried again next time.
std::optional<QByteArray> key() {
    // sodium_init must succeed before any randombytes or secretbox call; repeated calls return 1
    // and do nothing more.
    if (sodium_init() < 0)
        return std::nullopt;
    static QMutex mutex;
    static QString cachedPath;
    static QByteArray cachedKey;
    // The path is resolved on every call, so after setDataDir switches the folder, the next call
    // loads that folder's key.
    const QString path = AppPaths::dataFile(QStringLiteral("secret.key"));
    const QMutexLocker lock(&mutex);
    // A cache hit needs the same path. A failed load leaves the earlier folder's cache as it was.
    if (!cachedKey.isEmpty() && cachedPath == path)
        return cachedKey;
    auto loaded = readOrMakeKey(path);
    if (loaded) {
        cachedPath = path;
        cachedKey = *loaded;
    }
    return loaded;
}
#endif
} // namespace

QString SecretBox::protect(const QString& plain) {
    const QByteArray in = plain.toUtf8();
#ifdef Q_OS_WIN
    const QByteArray sealed = dpapi(in, true);
    if (sealed.isEmpty()) {
        Log::write(kClass, QStringLiteral("Không bảo vệ được dữ liệu"));
        return {};
    }
    return kPrefix + QString::fromLatin1(sealed.toBase64());
#else
    const auto k = key();
    if (!k) {
        Log::write(kClass, QStringLiteral("Không bảo vệ được dữ liệu"));
        return {};
    }
    // The sealed bytes are laid out as nonce, then MAC, then ciphertext as long as the input: a
    // 10-byte secret becomes 24 + 16 + 10 = 50 bytes before base64.
    QByteArray out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + in.size(), Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    // Each call draws a fresh random nonce, so sealing the same text twice gives different
    // outputs.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(in.constData()),
                          static_cast<unsigned long long>(in.size()), nonce,
                          reinterpret_cast<const unsigned char*>(k->constData()));
    return kPrefix + QString::fromLatin1(out.toBase64());
#endif
}

bool SecretBox::looksProtected(const QString& stored) {
    return stored.startsWith(kPrefix);
}

std::optional<QString> SecretBox::unprotect(const QString& stored) {
    if (!looksProtected(stored)) {
        Log::write(kClass, QStringLiteral("Giá trị không ở dạng được bảo vệ, bỏ qua"));
        return std::nullopt;
    }
    // Decoding is strict: any character outside the base64 alphabet makes the value count as
    // damaged instead of being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(kPrefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        Log::write(kClass, QStringLiteral("Giá trị được bảo vệ bị hỏng, bỏ qua"));
        return std::nullopt;
    }
    const QByteArray& blob = *decoded;
#ifdef Q_OS_WIN
    const QByteArray plain = dpapi(blob, false);
    // An empty result counts as failure only when the decoded input was not empty.
    if (plain.isEmpty() && !blob.isEmpty()) {
        Log::write(kClass, QStringLiteral("Không mở được giá trị được bảo vệ"));
        return std::nullopt;
    }
    return QString::fromUtf8(plain);
#else
    const auto k = key();
    // The length check keeps cipherLen - MACBYTES from going negative. A blob of exactly 40 bytes
    // opens to an empty secret.
    if (!k || blob.size() < static_cast<qsizetype>(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)) {
        Log::write(kClass, QStringLiteral("Không mở được giá trị được bảo vệ"));
        return std::nullopt;
    }
    const auto* nonce = reinterpret_cast<const unsigned char*>(blob.constData());
    const auto* cipher = nonce + crypto_secretbox_NONCEBYTES;
    const auto cipherLen = static_cast<unsigned long long>(blob.size() - crypto_secretbox_NONCEBYTES);
    QByteArray plain(static_cast<qsizetype>(cipherLen - crypto_secretbox_MACBYTES), Qt::Uninitialized);
    // open_easy verifies the MAC before it writes any plaintext, so a wrong key or an altered byte
    // gives nullopt and not garbage.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), cipher, cipherLen, nonce,
                                   reinterpret_cast<const unsigned char*>(k->constData())) != 0) {
        Log::write(kClass, QStringLiteral("Không mở được giá trị được bảo vệ"));
        return std::nullopt;
    }
    return QString::fromUtf8(plain);
#endif
}
