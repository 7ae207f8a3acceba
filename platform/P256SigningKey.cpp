/*
 * Wraps an OpenSSL EVP key for signing with P-256. A key comes either from generate(), which keeps
 * drawing until the public point is compact, or from a stored 32-byte scalar, from which the
 * public point is computed. Loading does not test for compactness, so a caller that relies on it
 * for a loaded key has to ask hasCompactRepresentation(). Failures leave through two helpers that
 * empty OpenSSL's error queue before throwing.
 */
#include "P256SigningKey.h"
#include "PlatformError.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

namespace {

template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using BignumPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_clear_free>>;
using GroupPtr = std::unique_ptr<EC_GROUP, Deleter<EC_GROUP, EC_GROUP_free>>;
using PointPtr = std::unique_ptr<EC_POINT, Deleter<EC_POINT, EC_POINT_free>>;
using BnCtxPtr = std::unique_ptr<BN_CTX, Deleter<BN_CTX, BN_CTX_free>>;
using ParamBuildPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using ParamsPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

constexpr char curveName[] = "prime256v1";

// Reports the oldest queued OpenSSL error and drops the others, so that a later failure is not
// blamed on them. With an empty queue the text stays as given and the code is 0.
[[noreturn]] void fail(const QString& what) {
    const unsigned long detail = ERR_get_error();
    ERR_clear_error();
    QString text = what;
    if (detail != 0)
        text += QStringLiteral(" (%1)").arg(QString::fromLatin1(ERR_reason_error_string(detail)));
    throw PlatformError(PlatformError::Domain::Crypto, int(ERR_GET_REASON(detail)), text);
}

// Rejects key bytes by their count alone; the bytes themselves stay out of the message and
// userInfo.
[[noreturn]] void invalidKey(qsizetype size) {
    ERR_clear_error();
    throw PlatformError(PlatformError::Domain::Crypto, 1,
                        QStringLiteral("The key data is not a valid P-256 private key (%1 bytes).").arg(size),
                        {{QStringLiteral("byteCount"), qlonglong(size)}});
}

} // namespace

// Takes over the caller's reference; EVP_PKEY_free runs when the last copy of this object is gone.
P256SigningKey::P256SigningKey(EVP_PKEY* pkey) : key(pkey, EVP_PKEY_free) {}

P256SigningKey P256SigningKey::generate() {
    // Half of all keys qualify, so this ends after two tries on average.
    for (;;) {
        EVP_PKEY* pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curveName);
        if (!pkey)
            fail(QStringLiteral("A new P-256 key could not be generated."));
        P256SigningKey candidate(pkey);
        if (candidate.hasCompactRepresentation())
            return candidate;
    }
}

// Compares y with p - y, the y of the mirrored point with the same x. On a toy field with p = 23,
// y = 7 gives 16 and qualifies, while y = 16 gives 7 and does not.
bool P256SigningKey::hasCompactRepresentation() const {
    BIGNUM* rawY = nullptr;
    BIGNUM* rawP = nullptr;
    const bool read = EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_EC_PUB_Y, &rawY) &&
                      EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_EC_P, &rawP);
    // Both numbers get their owners before the result is checked, so a first one is freed even
    // when reading the second failed.
    const BignumPtr y(rawY);
    const BignumPtr p(rawP);
    const BignumPtr mirrored(BN_new());
    if (!read || !mirrored || !BN_sub(mirrored.get(), p.get(), y.get()))
        fail(QStringLiteral("The P-256 public key could not be read."));
    return BN_cmp(y.get(), mirrored.get()) <= 0;
}

P256SigningKey P256SigningKey::fromRawRepresentation(const QByteArray& raw) {
    if (raw.size() != rawRepresentationSize)
        invalidKey(raw.size());

    const GroupPtr group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    const BnCtxPtr bnContext(BN_CTX_new());
    // BN_bin2bn reads the bytes as big-endian, the order rawRepresentation() writes.
    const BignumPtr scalar(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.constData()), int(raw.size()), nullptr));
    if (!group || !bnContext || !scalar)
        fail(QStringLiteral("The P-256 key could not be loaded."));
    // The scalar must lie in [1, n-1].
    if (BN_is_zero(scalar.get()) || BN_cmp(scalar.get(), EC_GROUP_get0_order(group.get())) >= 0)
        invalidKey(raw.size());

    // The public point is derived here: importing a bare private scalar does not compute it.
    const PointPtr point(EC_POINT_new(group.get()));
    // The scalar stands in the generator's place in the argument list, so the result is scalar
    // times the curve's base point; the two null arguments leave out a second point.
    if (!point || !EC_POINT_mul(group.get(), point.get(), scalar.get(), nullptr, nullptr, bnContext.get()))
        fail(QStringLiteral("The P-256 public key could not be derived."));
    // An uncompressed point takes 65 bytes: one format byte, then 32 each for x and y.
    unsigned char encoded[65];
    const size_t encodedSize = EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, encoded,
                                                  sizeof encoded, bnContext.get());

    // The builder keeps pointers to the pushed values and copies them only in
    // OSSL_PARAM_BLD_to_param, so scalar and encoded must live until then. The length 0 for the
    // group name makes OpenSSL measure the string itself.
    const ParamBuildPtr builder(OSSL_PARAM_BLD_new());
    if (!builder || encodedSize == 0 ||
        !OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, curveName, 0) ||
        !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get()) ||
        !OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, encoded, encodedSize))
        fail(QStringLiteral("The P-256 key could not be loaded."));
    const ParamsPtr params(OSSL_PARAM_BLD_to_param(builder.get()));
    const PkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* pkey = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) <= 0 ||
        EVP_PKEY_fromdata(context.get(), &pkey, EVP_PKEY_KEYPAIR, params.get()) <= 0)
        fail(QStringLiteral("The P-256 key could not be loaded."));
    return P256SigningKey(pkey);
}

QByteArray P256SigningKey::rawRepresentation() const {
    BIGNUM* raw = nullptr;
    if (!EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &raw))
        fail(QStringLiteral("The P-256 key could not be exported."));
    const BignumPtr scalar(raw);
    QByteArray out(rawRepresentationSize, '\0');
    // Pads with leading zeros to the full 32 bytes: a scalar of 1 becomes 31 zero bytes and a 1.
    // Without the padding a small scalar would come out shorter and fromRawRepresentation() would
    // refuse it.
    if (BN_bn2binpad(scalar.get(), reinterpret_cast<unsigned char*>(out.data()), rawRepresentationSize) < 0)
        fail(QStringLiteral("The P-256 key could not be exported."));
    return out;
}

QString P256SigningKey::publicKeyPEM() const {
    const BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || !PEM_write_bio_PUBKEY(bio.get(), key.get()))
        fail(QStringLiteral("The P-256 public key could not be exported."));
    char* data = nullptr;
    // The text belongs to the BIO, so it is copied into the QString before the BIO is freed;
    // trimming removes the final line break of the PEM.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QString::fromLatin1(data, size).trimmed();
}

QByteArray P256SigningKey::signature(const QByteArray& data) const {
    const MdCtxPtr context(EVP_MD_CTX_new());
    size_t size = 0;
    // The call with a null output only asks for the largest possible signature size; nothing is
    // signed yet.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) <= 0 ||
        EVP_DigestSign(context.get(), nullptr, &size, reinterpret_cast<const unsigned char*>(data.constData()),
                       size_t(data.size())) <= 0)
        fail(QStringLiteral("The data could not be signed."));
    QByteArray out(qsizetype(size), '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(out.data()), &size,
                       reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size())) <= 0)
        fail(QStringLiteral("The data could not be signed."));
    // A DER signature varies in length because its integers do. The buffer may have been sized for
    // 72 bytes while the second call set size to 70, and the unused tail must go.
    out.truncate(qsizetype(size));
    return out;
}
