/*
 * Makes a small certificate authority and a server certificate signed by it, and leaves both with
 * their keys as PEM files in one folder. EnsurePrivateCa drives the rest: it fills in the paths,
 * stops early when the set is already there, and otherwise builds the authority first, because the
 * server certificate takes its issuer name, key identifier and signature from it. MakeCert returns
 * an unsigned certificate, AddExtension adds to it, and signing comes last since the signature
 * covers everything before it. Nothing is written until both certificates are signed.
 */
#include "server/Tls.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace Mavowing::Rooms::Tls {

namespace {

struct KeyFree { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
struct CertFree { void operator()(X509* c) const { X509_free(c); } };
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// Builds the extension from OpenSSL's text form. The context supplies the two certificates from
// which "hash" and "keyid:always" are worked out, so the subject needs its public key already, and
// the issuer its own key identifier.
bool AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) return false;
    // X509_add_ext stores a copy, so the extension made here is still ours to free; -1 appends it.
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

Cert MakeCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, int days) {
    Cert cert(X509_new());
    if (!cert) return nullptr;
    // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
    // Clearing the top bit keeps the encoded serial within 16 bytes: 0xff becomes 0x7f, which
    // needs no leading zero byte to stay positive.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Starting an hour back lets a peer whose clock runs slightly behind accept a new certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(days) * 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Mavowing rooms"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // With no issuer the certificate names itself, which makes it a root.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    (void)issuerKey;
    return cert;
}

bool WriteFile(const std::string& path, const std::string& text, mode_t mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0) return false;
    ::fchmod(fd, mode);
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close() is evaluated first so the descriptor is released even after a failed or short write.
    ok = ::close(fd) == 0 && ok;
    return ok;
}

std::string Pem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    // The bytes belong to the BIO, so they are copied before it is freed.
    std::string s(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return s;
}

std::string Pem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher is given, so the key text is unencrypted and relies on the 0600 mode of its file.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string s(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return s;
}

std::string HostName() {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) return {};
    std::string h(host);
    // Only a name the certificate can carry.
    for (char c : h)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            return {};
    return h;
}

} // namespace

bool EnsurePrivateCa(const std::string& dir, Files& files, std::string* error) {
    namespace fs = std::filesystem;
    files.ca = (fs::path(dir) / "ca.pem").string();
    files.certificate = (fs::path(dir) / "server.pem").string();
    files.key = (fs::path(dir) / "server-key.pem").string();
    const std::string caKeyPath = (fs::path(dir) / "ca-key.pem").string();
    std::error_code ec;
    // One missing file of these three remakes the whole set, authority included, so games then
    // need the new ca.pem. The authority's key is not checked.
    if (fs::exists(files.ca, ec) && fs::exists(files.certificate, ec) && fs::exists(files.key, ec)) return true;
    fs::create_directories(dir, ec);

    auto fail = [&](const char* what) {
        if (error) *error = what;
        return false;
    };
    Key caKey(EVP_EC_gen("P-256")), serverKey(EVP_EC_gen("P-256"));
    if (!caKey || !serverKey) return fail("cannot make keys");
    Cert ca = MakeCert(caKey.get(), "Mavowing rooms private CA", nullptr, nullptr, 3650);
    if (!ca || !AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0") ||
        !AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
        !AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash") ||
        X509_sign(ca.get(), caKey.get(), EVP_sha256()) <= 0)
        return fail("cannot make the CA certificate");

    // With a host called box1 the list ends in ",DNS:box1"; a comma or colon inside a name would
    // change the list, which HostName rules out.
    std::string names = "DNS:localhost,IP:127.0.0.1,IP:::1";
    const std::string host = HostName();
    if (!host.empty() && host != "localhost") names += ",DNS:" + host;
    Cert server = MakeCert(serverKey.get(), "localhost", ca.get(), caKey.get(), 825);
    if (!server || !AddExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") ||
        !AddExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment") ||
        !AddExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth") ||
        !AddExtension(server.get(), ca.get(), NID_subject_alt_name, names) ||
        !AddExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always") ||
        X509_sign(server.get(), caKey.get(), EVP_sha256()) <= 0)
        return fail("cannot make the server certificate");

    // The server file holds its own certificate first, then its issuer's. ca.pem goes last, so in
    // a new folder a run stopped before it is remade next time.
    if (!WriteFile(caKeyPath, Pem(caKey.get()), 0600) || !WriteFile(files.key, Pem(serverKey.get()), 0600) ||
        !WriteFile(files.certificate, Pem(server.get()) + Pem(ca.get()), 0644) ||
        !WriteFile(files.ca, Pem(ca.get()), 0644))
        return fail("cannot write the certificate files");
    return true;
}

} // namespace Mavowing::Rooms::Tls
