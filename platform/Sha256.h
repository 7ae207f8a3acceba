#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

typedef struct evp_md_ctx_st EVP_MD_CTX;

// An incremental SHA-256 through OpenSSL, which uses the processor's SHA instructions where it has them.
class Sha256 {
public:
    Sha256();

    void addData(QByteArrayView bytes);
    // The 32-byte digest; the hash cannot be fed afterwards.
    QByteArray result();

private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context;
};
