/*
 * Reads public keys from PEM text with OpenSSL, to verify signatures over SHA-256 and to compare a
 * point's y with its mirror image. Both functions return false when the text holds no readable
 * key, and release the OpenSSL objects they made before returning.
 */
#include "SignatureCheck.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

bool verifiesP256Signature(const QByteArray& publicKeyPEM, const QByteArray& message, const QByteArray& signature) {
    // The BIO reads the PEM bytes in place, so it must not outlive publicKeyPEM; the parsed key is
    // independent of both.
    BIO* bio = BIO_new_mem_buf(publicKeyPEM.constData(), int(publicKeyPEM.size()));
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!key)
        return false;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Only 1 means verified: a mismatch gives 0 and other errors, such as malformed DER, may give
    // a negative value, which a plain truth test would accept.
    const bool ok =
        EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, key) == 1 &&
        EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.constData()),
                         size_t(signature.size()), reinterpret_cast<const unsigned char*>(message.constData()),
                         size_t(message.size())) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return ok;
}

bool hasCompactPublicPoint(const QByteArray& publicKeyPEM) {
    BIO* bio = BIO_new_mem_buf(publicKeyPEM.constData(), int(publicKeyPEM.size()));
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    BIGNUM* y = nullptr;
    BIGNUM* p = nullptr;
    BIGNUM* mirrored = BN_new();
    // Points (x, y) and (x, p - y) share their x, and the smaller y counts as compact. With p =
    // 23, y = 7 mirrors to 16 and passes, while y = 16 mirrors to 7 and fails. The chain stops at
    // the first failure and may leave y or p null, which BN_free accepts.
    const bool compact = key && mirrored && EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_PUB_Y, &y) == 1 &&
                         EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_P, &p) == 1 && BN_sub(mirrored, p, y) == 1 &&
                         BN_cmp(y, mirrored) <= 0;
    BN_free(mirrored);
    BN_free(p);
    BN_free(y);
    EVP_PKEY_free(key);
    return compact;
}
