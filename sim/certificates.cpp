// A throwaway CA and a server certificate for 127.0.0.1, made with OpenSSL 3.
// The CA key is never kept: nothing but this one server certificate is signed.
#include "certificates.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace sim {
namespace {

// BIO_free_all fits F because it returns void; BIO_free returns an int and would not match.
template <typename T, void (*F)(T*)>
struct Deleter {
    void operator()(T* p) const { F(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// Turns a failed OpenSSL call into an exception; the smart pointers then release what was built so
// far. Callers pass the comparison that fits the call: 1, non-null, or a positive size for
// X509_sign.
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("certificate generation failed: ") + what);
}

Key newKey() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "EC key");
    return key;
}

// The context carries both certificates because "hash" reads the public key of cert, while "keyid"
// reads the subject key identifier of issuer. For a self-signed certificate both are the same
// object.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, value);
    // X509_add_ext stores a copy, so ext is freed here either way. The result waits in added
    // because throwing before the free would leak ext.
    const bool added = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    check(added, value);
}

// issuer/issuerKey null: self-signed.
Cert newCert(const char* commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey) {
    Cert cert(X509_new());
    check(cert != nullptr, "X509_new");
    check(X509_set_version(cert.get(), X509_VERSION_3) == 1, "version");

    // Every CA made here has the same name, so random serials help tell the certificates of
    // different runs apart. 63 bits fit in eight bytes as a positive number.
    std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>> serial(BN_new());
    check(serial && BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1, "serial");
    check(BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) != nullptr, "serial");

    // Starts an hour ago so a slightly skewed clock still accepts it.
    check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr, "notBefore");
    check(X509_time_adj_ex(X509_getm_notAfter(cert.get()), 825, 0, nullptr) != nullptr, "notAfter");

    // The name belongs to cert: entries are added in place and it must not be freed. It must be
    // complete before the issuer is set, since a self-signed certificate copies its own subject.
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Brisvane test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    check(X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) == 1, "issuer");
    check(X509_set_pubkey(cert.get(), key) == 1, "pubkey");

    if (!issuer) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    }
    // Must come before the authority identifier: when self-signed, that one looks up this
    // identifier in the same certificate, and "always" makes a missing one an error.
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");

    // Signing comes last because the signature covers every field and extension set above.
    check(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "sign");
    return cert;
}

std::string bioText(BIO* bio) {
    char* data = nullptr;
    // data points into the BIO's own buffer, so the text is copied by length while the BIO is
    // alive.
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string pemOf(X509* cert) {
    Bio bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "PEM");
    return bioText(bio.get());
}

std::string pemOf(EVP_PKEY* key) {
    Bio bio(BIO_new(BIO_s_mem()));
    check(
        bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "PEM");
    return bioText(bio.get());
}

// An empty file counts as unreadable, so loadOrCreate replaces it like a missing one.
bool readFile(const std::filesystem::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return !out.empty();
}

void writeFile(const std::filesystem::path& path, const std::string& text, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) throw std::runtime_error("cannot write " + path.string());
    // The mode given to open() only applies to new files.
    const bool ok = ::fchmod(fd, mode) == 0 &&
                    ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    // Thrown only after the descriptor is closed. A short write also counts as a failure.
    if (!ok) throw std::runtime_error("cannot write " + path.string());
}

// Files left by an earlier run are reused only if they still parse and are not expired.
bool usable(const Certificates& c) {
    Bio certBio(BIO_new_mem_buf(c.certPem.data(), static_cast<int>(c.certPem.size())));
    Bio keyBio(BIO_new_mem_buf(c.keyPem.data(), static_cast<int>(c.keyPem.size())));
    Bio caBio(BIO_new_mem_buf(c.caPem.data(), static_cast<int>(c.caPem.size())));
    Cert cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    Cert ca(PEM_read_bio_X509(caBio.get(), nullptr, nullptr, nullptr));
    Key key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    // A null pointer means a PEM did not parse. The key check rejects a server.pem and server.key
    // that do not belong together. The comparison gives 1 only for an end still to come, so -1
    // (expired) and 0 (error) both fail.
    return cert && ca && key && X509_check_private_key(cert.get(), key.get()) == 1 &&
           X509_cmp_current_time(X509_get0_notAfter(cert.get())) > 0;
}

}  // namespace

Certificates Certificates::generate() {
    Key caKey = newKey();
    Cert ca = newCert("Brisvane throwaway CA", caKey.get(), nullptr, nullptr);
    Key serverKey = newKey();
    // The CA must be finished by now: this certificate takes its issuer name and authority
    // identifier from it.
    Cert server = newCert("127.0.0.1", serverKey.get(), ca.get(), caKey.get());
    return {pemOf(ca.get()), pemOf(server.get()), pemOf(serverKey.get())};
}

Certificates Certificates::loadOrCreate(const std::string& dir) {
    namespace fs = std::filesystem;
    const fs::path base(dir);
    Certificates c;
    // Reading stops at the first failure, perhaps with c half filled; generate() then replaces all
    // of it. The files are renewed as a set because the new server certificate is signed by a new
    // CA, so clients must load the new ca.pem.
    if (readFile(base / "ca.pem", c.caPem) && readFile(base / "server.pem", c.certPem) &&
        readFile(base / "server.key", c.keyPem) && usable(c))
        return c;

    fs::create_directories(base);
    c = generate();
    writeFile(base / "server.key", c.keyPem, 0600);
    writeFile(base / "server.pem", c.certPem, 0644);
    writeFile(base / "ca.pem", c.caPem, 0644);
    return c;
}

}  // namespace sim
