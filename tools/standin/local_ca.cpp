/*
 * Makes the TLS credentials for a server on this machine: a self-signed CA and a localhost
 * certificate signed by it, both returned as PEM text. new_cert() fills in what the two share; the
 * issuer, the extensions and finally the signature must follow in that order, since a signature
 * covers only what is already set. Keys and certificates sit in owning pointers, so they are
 * released when fail() throws.
 */
#include "standin/local_ca.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace lorvane::standin
{
namespace
{

struct KeyFree
{
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree
{
    void operator()(X509* x) const { X509_free(x); }
};
struct BioFree
{
    void operator()(BIO* b) const { BIO_free(b); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error("local CA: " + what);
}

KeyPtr new_key()
{
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key)
        fail("key generation failed");
    return key;
}

// Takes the value in the syntax of OpenSSL's configuration files. The context names issuer and
// subject because "hash" and "keyid:always" are computed from those certificates, so their keys
// must be set before this is called.
void add_ext(X509* cert, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext)
        fail("bad extension " + value);
    // X509_add_ext() stores a copy, so the extension is freed here whether or not adding worked;
    // -1 appends it at the end.
    const int added = X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    if (!added)
        fail("cannot add extension " + value);
}

CertPtr new_cert(EVP_PKEY* key, const std::string& common_name, int valid_days)
{
    CertPtr cert(X509_new());
    if (!cert)
        fail("out of memory");
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    // A random serial, so that two generations never issue the same one.
    unsigned char serial_bytes[16];
    if (RAND_bytes(serial_bytes, sizeof serial_bytes) != 1)
        fail("no random bytes");
    // With the top bit clear the number fits 16 bytes in DER, without the leading zero byte that
    // would otherwise mark it as positive.
    serial_bytes[0] &= 0x7F;
    BIGNUM* serial = BN_bin2bn(serial_bytes, sizeof serial_bytes, nullptr);
    if (!serial || !BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get()))) {
        BN_free(serial);
        fail("cannot set the serial number");
    }
    BN_free(serial);
    // Starting an hour in the past lets a client whose clock runs slightly behind accept a new
    // certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * valid_days);
    // The certificate takes its own reference to the key, so the caller still owns the one it
    // passed.
    X509_set_pubkey(cert.get(), key);
    // Points into the certificate, so the entries added below change it directly and the name must
    // not be freed.
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Lorvane stand-in"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
    return cert;
}

std::string to_pem(const std::function<int(BIO*)>& write)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1)
        fail("cannot write PEM");
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // Copies the text, because data points into the BIO's memory, which goes away on return.
    return std::string(data, static_cast<size_t>(length));
}

} // namespace

ServerCredentials make_loopback_credentials(int server_valid_days)
{
    KeyPtr ca_key = new_key();
    // The extra day makes the CA outlast the server certificate, so the chain never ends early
    // because of its issuer.
    CertPtr ca = new_cert(ca_key.get(), "Lorvane stand-in local CA", server_valid_days + 1);
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    // A path length of 0 lets this CA sign server certificates but no further CAs.
    add_ext(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    add_ext(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Must be in place before the server certificate is built, whose authority key identifier is
    // copied from it.
    add_ext(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    add_ext(ca.get(), ca.get(), NID_name_constraints,
            "critical,permitted;DNS:localhost,permitted;IP:127.0.0.0/255.0.0.0");
    if (!X509_sign(ca.get(), ca_key.get(), EVP_sha256()))
        fail("cannot sign the CA certificate");

    KeyPtr key = new_key();
    CertPtr cert = new_cert(key.get(), "localhost", server_valid_days);
    // Clients find the issuer by comparing names, so this has to equal the CA's subject.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(ca.get()));
    add_ext(cert.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_ext(cert.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    add_ext(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    // Clients check the host against these entries, so both ways of addressing the server are
    // listed.
    add_ext(cert.get(), ca.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    if (!X509_sign(cert.get(), ca_key.get(), EVP_sha256()))
        fail("cannot sign the server certificate");

    // The CA's private key is left out and is freed on return, so nothing more can be signed with
    // this CA.
    ServerCredentials out;
    out.ca_cert_pem = to_pem([&](BIO* b) { return PEM_write_bio_X509(b, ca.get()); });
    out.server_cert_pem = to_pem([&](BIO* b) { return PEM_write_bio_X509(b, cert.get()); });
    out.server_key_pem = to_pem([&](BIO* b) {
        // Without a cipher and passphrase the key is written unencrypted; generate() stores it
        // through write_private().
        return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    return out;
}

} // namespace lorvane::standin
