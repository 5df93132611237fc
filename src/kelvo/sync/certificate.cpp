/*
 * Makes a throwaway TLS identity with OpenSSL and keeps it on disk for as long as an object lives.
 * Key, certificate and digest are built in memory, then a separate class writes the two PEM texts
 * into a private folder. OpenSSL failures go through one helper that turns the library's error
 * queue into an exception, while file failures carry the errno text. A mutex-guarded set of
 * folders lets an exit handler remove those whose owner has not done so.
 */
#include "kelvo/sync/certificate.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"

namespace kelvo::sync {

namespace {

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Deleter<T, Free>>;

using PKey = Owned<EVP_PKEY, EVP_PKEY_free>;
using Cert = Owned<X509, X509_free>;
using Bio = Owned<BIO, BIO_free_all>;
using Big = Owned<BIGNUM, BN_free>;
using Names = Owned<GENERAL_NAMES, GENERAL_NAMES_free>;

// Reports the oldest queued OpenSSL error, then empties this thread's queue so that leftovers are
// not blamed for a later failure.
[[noreturn]] void fail(const char* what) {
  const unsigned long code = ERR_get_error();
  const char* text = code != 0 ? ERR_reason_error_string(code) : nullptr;
  const std::string reason = text != nullptr ? text : "unknown error";
  ERR_clear_error();
  throw RuntimeError(fmt::format("Failed to {}: {}", what, reason));
}

void check(int ok, const char* what) {
  if (ok != 1)
    fail(what);
}

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(len));
}

// X509_digest hashes the DER encoding, so the pin of a certificate is the same whether it was just
// made or read back from PEM.
std::string hex_digest(X509* cert) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  check(X509_digest(cert, EVP_sha256(), md, &len), "hash the certificate");
  return core::hex_lower(md, len);
}

void set_random_serial(X509* cert) {
  Big serial(BN_new());
  if (!serial)
    fail("make the certificate serial");
  // 159 random bits: positive and at most 20 octets in DER.
  do {
    // With 159 bits the largest value is 2^159 - 1, which fills 20 octets and leaves the sign bit
    // clear; a set 160th bit would need a leading zero octet, making 21. Zero is drawn again
    // because a serial must be positive.
    check(BN_rand(serial.get(), 159, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY),
          "make the certificate serial");
  } while (BN_is_zero(serial.get()));
  if (BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert)) == nullptr) {
    fail("set the certificate serial");
  }
}

void add_subject_alt_names(X509* cert, const std::vector<std::string>& addresses) {
  Names names(GENERAL_NAMES_new());
  if (!names)
    fail("build the certificate names");
  // Takes ownership of the name: the list frees it once pushed, and a failed push frees it here.
  auto push = [&](GENERAL_NAME* name) {
    if (name == nullptr || sk_GENERAL_NAME_push(names.get(), name) == 0) {
      GENERAL_NAME_free(name);
      fail("build the certificate names");
    }
  };
  GENERAL_NAME* dns = GENERAL_NAME_new();
  ASN1_IA5STRING* host = ASN1_IA5STRING_new();
  if (dns == nullptr || host == nullptr || ASN1_STRING_set(host, "localhost", -1) != 1) {
    GENERAL_NAME_free(dns);
    ASN1_IA5STRING_free(host);
    fail("build the certificate names");
  }
  GENERAL_NAME_set0_value(dns, GEN_DNS, host);
  push(dns);

  std::vector<std::string> seen;
  for (const auto& address : addresses) {
    if (std::find(seen.begin(), seen.end(), address) != seen.end())
      continue;
    seen.push_back(address);
    ASN1_OCTET_STRING* ip = a2i_IPADDRESS(address.c_str());
    if (ip == nullptr) {
      ERR_clear_error();  // not an IP address: left out
      continue;
    }
    GENERAL_NAME* entry = GENERAL_NAME_new();
    if (entry == nullptr) {
      ASN1_OCTET_STRING_free(ip);
      fail("build the certificate names");
    }
    GENERAL_NAME_set0_value(entry, GEN_IPADD, ip);
    push(entry);
  }
  check(X509_add1_ext_i2d(cert, NID_subject_alt_name, names.get(), 0, X509V3_ADD_DEFAULT),
        "add the certificate names");
}

// Folders still on disk, removed at process exit.
std::mutex g_folders_mutex;
// Allocated once and left undeleted, so the set still exists when the exit handler runs. Callers
// hold g_folders_mutex.
std::set<std::filesystem::path>& live_folders() {
  static auto* folders = new std::set<std::filesystem::path>();
  return *folders;
}

void remove_live_folders() {
  std::lock_guard lock(g_folders_mutex);
  for (const auto& folder : live_folders()) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  live_folders().clear();
}

void register_folder(const std::filesystem::path& folder) {
  // The static initialiser runs once, so all folders share one exit handler.
  static const bool registered = [] { return std::atexit(remove_live_folders) == 0; }();
  (void)registered;
  std::lock_guard lock(g_folders_mutex);
  live_folders().insert(folder);
}

void unregister_folder(const std::filesystem::path& folder) {
  std::lock_guard lock(g_folders_mutex);
  live_folders().erase(folder);
}

void write_private_file(const std::filesystem::path& path, const std::string& text) {
  // O_EXCL refuses a path that already exists, and mode 0600 applies from creation, so there is no
  // moment at which the key has wider permissions.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw FileError(fmt::format("Failed to write {}: {}", path.string(), std::strerror(errno)));
  }
  std::size_t done = 0;
  while (done < text.size()) {
    // A write may take just part of the text; the loop resumes at `done`, and an interrupted call
    // is repeated.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      // Saved first, because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      throw FileError(fmt::format("Failed to write {}: {}", path.string(), std::strerror(err)));
    }
    done += static_cast<std::size_t>(n);
  }
  // Some write errors surface at close, so its result counts too.
  if (::close(fd) != 0) {
    throw FileError(fmt::format("Failed to write {}: {}", path.string(), std::strerror(errno)));
  }
}

}  // namespace

TlsIdentity make_tls_identity(const std::vector<std::string>& addresses,
                              std::chrono::system_clock::time_point now) {
  PKey key(EVP_RSA_gen(2048));
  if (!key)
    fail("generate the TLS key");

  Cert cert(X509_new());
  if (!cert)
    fail("create the certificate");
  check(X509_set_version(cert.get(), X509_VERSION_3), "set the certificate version");
  set_random_serial(cert.get());

  const std::time_t made = std::chrono::system_clock::to_time_t(now);
  // The minute of backdating covers a peer whose clock runs slightly behind; 12 * 3600 is 43200
  // seconds.
  if (ASN1_TIME_adj(X509_getm_notBefore(cert.get()), made, 0, -60) == nullptr ||
      ASN1_TIME_adj(X509_getm_notAfter(cert.get()), made, 0, 12 * 3600) == nullptr) {
    fail("set the certificate validity");
  }

  X509_NAME* name = X509_get_subject_name(cert.get());
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(CERTIFICATE_COMMON_NAME),
                                   -1, -1, 0),
        "set the certificate name");
  check(X509_set_issuer_name(cert.get(), name), "set the certificate issuer");
  add_subject_alt_names(cert.get(), addresses);

  check(X509_set_pubkey(cert.get(), key.get()), "set the certificate key");
  // Signing comes last because the signature covers the fields set above. The call returns the
  // signature size, not 1, so `check` does not fit.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
    fail("sign the certificate");

  TlsIdentity identity;
  Bio cert_bio(BIO_new(BIO_s_mem()));
  Bio key_bio(BIO_new(BIO_s_mem()));
  if (!cert_bio || !key_bio)
    fail("encode the certificate");
  check(PEM_write_bio_X509(cert_bio.get(), cert.get()), "encode the certificate");
  check(PEM_write_bio_PrivateKey_traditional(key_bio.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                             nullptr),
        "encode the TLS key");
  identity.certificate_pem = bio_text(cert_bio.get());
  identity.private_key_pem = bio_text(key_bio.get());
  identity.fingerprint_sha256 = hex_digest(cert.get());
  return identity;
}

std::string certificate_fingerprint(const std::string& certificate_pem) {
  Bio bio(BIO_new_mem_buf(certificate_pem.data(), static_cast<int>(certificate_pem.size())));
  if (!bio)
    fail("read the certificate");
  Cert cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!cert)
    fail("read the certificate");
  return hex_digest(cert.get());
}

CertificateFiles::CertificateFiles(const TlsIdentity& identity,
                                   const std::filesystem::path& temp_root) {
  // mkdtemp overwrites the six X characters in place, so the pattern becomes the real path.
  std::string pattern = (temp_root / (std::string(CERTIFICATE_FOLDER_PREFIX) + "XXXXXX")).string();
  // mkdtemp creates the folder with mode 0700.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw FileError(
        fmt::format("Failed to create the certificate folder: {}", std::strerror(errno)));
  }
  folder_ = pattern;
  register_folder(folder_);
  try {
    write_private_file(certificate_path(), identity.certificate_pem);
    write_private_file(key_path(), identity.private_key_pem);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the folder is removed here.
    remove();
    throw;
  }
}

CertificateFiles::~CertificateFiles() {
  remove();
}

// An empty folder_ marks the work as done. Read the paths before calling this: afterwards
// certificate_path() is the bare relative "cert.pem".
void CertificateFiles::remove() noexcept {
  if (folder_.empty())
    return;
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
  // Unregistered after the removal, so an exit in between still finds the folder listed.
  unregister_folder(folder_);
  folder_.clear();
}

}  // namespace kelvo::sync
