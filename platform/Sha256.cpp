/*
 * Hashes data fed in pieces through one OpenSSL digest context: the constructor starts it,
 * addData() extends it and result() finishes it. A failing OpenSSL call throws a PlatformError
 * naming the step, so no partial digest is returned.
 */
#include "Sha256.h"
#include "PlatformError.h"

#include <openssl/evp.h>

namespace {

[[noreturn]] void fail(const char* step) {
    throw PlatformError(PlatformError::Domain::Crypto, 0,
                        QStringLiteral("SHA-256 failed (%1).").arg(QLatin1String(step)));
}

} // namespace

Sha256::Sha256() : context(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        fail("init");
}

void Sha256::addData(QByteArrayView bytes) {
    if (EVP_DigestUpdate(context.get(), bytes.data(), size_t(bytes.size())) != 1)
        fail("update");
}

QByteArray Sha256::result() {
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), reinterpret_cast<unsigned char*>(digest.data()), &length) != 1)
        fail("final");
    // The buffer has room for OpenSSL's largest digest; length is what was written.
    digest.truncate(int(length));
    return digest;
}
