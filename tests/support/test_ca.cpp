/*
 * Builds a small certificate authority with OpenSSL and issues server certificates under it. The
 * constructor makes a P-256 key and a self-signed root; issue makes a new key per call, fills in a
 * certificate whose issuer is the root's subject, and signs it with the root's key. Certificates
 * take shape in a fixed order: fields, extensions, then the signature, which covers both. State
 * holds the root key, the root certificate and the next serial number between calls.
 */
#include "support/test_ca.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <stdexcept>

namespace lorvane::test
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
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

KeyPtr new_key()
{
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key)
        throw std::runtime_error("test CA: key generation failed");
    return key;
}

// issuer is the certificate that issuer-dependent values are read from: the certificate itself for
// the root, the root's for an issued one.
void add_ext(X509* cert, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext)
        throw std::runtime_error("test CA: bad extension " + value);
    // X509_add_ext stores a copy, so the extension made here still has to be freed.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

CertPtr new_cert(EVP_PKEY* key, const std::string& cn, long serial, int valid_days)
{
    CertPtr cert(X509_new());
    // The version field counts from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    if (valid_days >= 0) {
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * valid_days);
    } else {
        // Both ends lie in the past, in order: valid_days = -1 gives a start three days ago and an
        // end one day ago.
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), 86400L * (valid_days - 2));
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * valid_days);
    }
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()),
                               -1, -1, 0);
    return cert;
}

std::string cert_to_pem(X509* cert)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    // The BIO owns the bytes behind data, so they are copied before BIO_free.
    std::string out(data, static_cast<size_t>(len));
    BIO_free(bio);
    return out;
}

std::string key_to_pem(EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<size_t>(len));
    BIO_free(bio);
    return out;
}

} // namespace

struct TestCa::State
{
    KeyPtr key;
    CertPtr cert;
    // Mutable because issue is const; starts at 2 as the root takes serial 1.
    mutable long next_serial = 2;
};

TestCa::TestCa(const std::string& common_name) : state_(std::make_unique<State>())
{
    state_->key = new_key();
    state_->cert = new_cert(state_->key.get(), common_name, 1, 3);
    X509_set_issuer_name(state_->cert.get(), X509_get_subject_name(state_->cert.get()));
    add_ext(state_->cert.get(), state_->cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_ext(state_->cert.get(), state_->cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // The hash is taken from the public key set in new_cert; issue needs this extension on the
    // root, because keyid:always copies it into the issued certificate.
    add_ext(state_->cert.get(), state_->cert.get(), NID_subject_key_identifier, "hash");
    if (!X509_sign(state_->cert.get(), state_->key.get(), EVP_sha256()))
        throw std::runtime_error("test CA: signing failed");
}

// Defined here because unique_ptr can delete State only where the type is complete.
TestCa::~TestCa() = default;

TestCa::Issued TestCa::issue(const std::vector<std::string>& dns_names, const std::vector<std::string>& ips,
                             int valid_days) const
{
    KeyPtr key = new_key();
    const std::string cn = dns_names.empty() ? (ips.empty() ? "server" : ips.front()) : dns_names.front();
    CertPtr cert = new_cert(key.get(), cn, state_->next_serial++, valid_days);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(state_->cert.get()));
    add_ext(cert.get(), state_->cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert.get(), state_->cert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_ext(cert.get(), state_->cert.get(), NID_authority_key_identifier, "keyid:always");
    add_ext(cert.get(), state_->cert.get(), NID_ext_key_usage, "serverAuth");
    std::string san;
    for (const auto& d : dns_names)
        san += (san.empty() ? "" : ",") + std::string("DNS:") + d;
    for (const auto& ip : ips)
        san += (san.empty() ? "" : ",") + std::string("IP:") + ip;
    if (!san.empty())
        add_ext(cert.get(), state_->cert.get(), NID_subject_alt_name, san);
    if (!X509_sign(cert.get(), state_->key.get(), EVP_sha256()))
        throw std::runtime_error("test CA: signing failed");
    return {cert_to_pem(cert.get()), key_to_pem(key.get())};
}

std::string TestCa::ca_pem() const
{
    return cert_to_pem(state_->cert.get());
}

void TestCa::write_pem(const std::filesystem::path& path) const
{
    std::ofstream out(path, std::ios::binary);
    out << ca_pem();
    if (!out)
        throw std::runtime_error("test CA: cannot write " + path.string());
}

} // namespace lorvane::test
