/*
 * Creates a certificate authority and a server certificate signed by it with OpenSSL, then imports
 * both into Qt through PEM text. makeCertificate builds either kind, depending on whether an
 * issuer is given. The authority has to exist first, because the server certificate takes its
 * issuer name, key identifier and signature from it. kept saves the PEM texts in a directory and
 * loads them again in later runs, so the authority stays the same between them.
 */
#include "TestCertificateAuthority.h"

#include <QFile>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace {

// Free is part of the type, so the deleter carries no state. It must return void, which is why Bio
// uses BIO_free_all: BIO_free returns an int.
template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// Throwing lets the unique_ptr owners release their OpenSSL objects while the stack unwinds.
void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(what);
}

Key makeKey() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "EC key generation");
    return key;
}

// Values such as "hash" and "keyid:always" are computed from the certificates in the context, so
// the subject's public key must be set before this is called. X509_add_ext stores a copy, hence
// the free; position -1 appends.
void addExtension(X509* certificate, X509V3_CTX* context, int nid, const char* value) {
    X509_EXTENSION* extension = X509V3_EXT_nconf_nid(nullptr, context, nid, value);
    check(extension != nullptr, "certificate extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for the subject key; self-signed when no issuer is given.
Certificate makeCertificate(EVP_PKEY* subjectKey, const QByteArray& commonName, X509* issuer, EVP_PKEY* issuerKey,
                            const QByteArray& dnsName) {
    Certificate certificate(X509_new());
    X509* x = certificate.get();
    // Version numbers count from 0, so 2 means X.509 v3, the version that permits extensions.
    X509_set_version(x, 2);

    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "serial number");
    // Clearing the top bit keeps the serial from reading as negative in DER, where a set bit would
    // call for an extra zero byte in front. A first byte of 0xf3 becomes 0x73.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(x));
    BN_free(number);

    // Starting an hour in the past tolerates clocks that disagree slightly.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 30L * 24 * 3600);
    X509_set_pubkey(x, subjectKey);

    // This is the certificate's own subject, not a copy, so entries added to it take effect
    // directly and it must not be freed here.
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Loopback Test"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.constData()), -1, -1, 0);
    // The name is copied, so the subject has to be complete by now. Without an issuer the
    // certificate names itself.
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);

    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer ? issuer : x, x, nullptr, nullptr, 0);
    if (!issuer) {
        addExtension(x, &context, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(x, &context, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(x, &context, NID_subject_key_identifier, "hash");
    } else {
        addExtension(x, &context, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(x, &context, NID_key_usage, "critical,digitalSignature,keyAgreement");
        addExtension(x, &context, NID_ext_key_usage, "serverAuth");
        addExtension(x, &context, NID_subject_key_identifier, "hash");
        // This copies the issuer's subject key identifier and fails if there is none, so the
        // authority must carry that extension.
        addExtension(x, &context, NID_authority_key_identifier, "keyid:always");
        // Host name checks go by this entry; clients that find a DNS name here ignore the common
        // name.
        addExtension(x, &context, NID_subject_alt_name, QByteArray("DNS:" + dnsName).constData());
    }
    // Signing comes last because the signature covers the fields and extensions set above, and a
    // later change would invalidate it. X509_sign returns the signature's size, so success is a
    // value above 0.
    check(X509_sign(x, issuerKey ? issuerKey : subjectKey, EVP_sha256()) > 0, "certificate signature");
    return certificate;
}

// The pointer leads into the BIO's own buffer, so the bytes are copied while the BIO is still
// alive.
QByteArray bioBytes(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return QByteArray(data, length);
}

QByteArray certificatePem(X509* certificate) {
    Bio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), certificate);
    return bioBytes(bio.get());
}

// Without a cipher the key is written unencrypted, so QSslKey can load it without a passphrase.
QByteArray privateKeyPem(EVP_PKEY* key) {
    Bio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    return bioBytes(bio.get());
}

} // namespace

TestCertificateAuthority::TestCertificateAuthority(const QString& serverName) {
    // The authority's private key exists only inside this constructor, so nothing more can be
    // signed with it afterwards.
    const Key caKey = makeKey();
    const Certificate ca = makeCertificate(caKey.get(), "Loopback Test CA", nullptr, nullptr, {});
    const Key leafKey = makeKey();
    const QByteArray name = serverName.toUtf8();
    const Certificate leaf = makeCertificate(leafKey.get(), name, ca.get(), caKey.get(), name);

    caCertificatePem = certificatePem(ca.get());
    caCertificate = QSslCertificate(caCertificatePem, QSsl::Pem);
    serverCertificate = QSslCertificate(certificatePem(leaf.get()), QSsl::Pem);
    serverKeyPem = privateKeyPem(leafKey.get());
    serverKey = QSslKey(serverKeyPem, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    // Qt reports a failed import as a null object, not as an exception.
    check(!caCertificate.isNull() && !serverCertificate.isNull() && !serverKey.isNull(), "certificate import");
}

TestCertificateAuthority TestCertificateAuthority::kept(const QString& directory, const QString& serverName) {
    const QString caPath = directory + QStringLiteral("/ca.pem");
    const QString serverPath = directory + QStringLiteral("/server.pem");
    const QString keyPath = directory + QStringLiteral("/server-key.pem");
    QFile caFile(caPath), serverFile(serverPath), keyFile(keyPath);
    // All three files or none: if one can't be opened, the whole set is made anew, since a
    // certificate and a key from different sets would not match.
    if (caFile.open(QIODevice::ReadOnly) && serverFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly)) {
        // The class has no empty constructor, so a complete authority is generated first and its
        // five members are then replaced by the stored ones.
        TestCertificateAuthority authority(serverName);
        authority.caCertificatePem = caFile.readAll();
        authority.caCertificate = QSslCertificate(authority.caCertificatePem, QSsl::Pem);
        authority.serverCertificate = QSslCertificate(serverFile.readAll(), QSsl::Pem);
        authority.serverKeyPem = keyFile.readAll();
        authority.serverKey = QSslKey(authority.serverKeyPem, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
        check(!authority.caCertificate.isNull() && !authority.serverCertificate.isNull() &&
                  !authority.serverKey.isNull(),
              "kept certificate import");
        return authority;
    }
    TestCertificateAuthority authority(serverName);
    const auto write = [](const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions) {
        QFile file(path);
        // Permissions are set before the bytes go in, so the key isn't written to a file that
        // still has the default ones.
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.setPermissions(permissions) &&
                  file.write(bytes) == bytes.size(),
              "certificate write");
    };
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // The authority's file comes last. If a first run breaks off before that write, ca.pem is
    // missing and the next call makes a new set instead of loading half of this one.
    write(keyPath, authority.serverKeyPem, owner);
    write(serverPath, authority.serverCertificate.toPem(), owner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    write(caPath, authority.caCertificatePem, owner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return authority;
}
