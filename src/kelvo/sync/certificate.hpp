#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace kelvo::sync {

inline constexpr const char* CERTIFICATE_COMMON_NAME = "KELVO Mobile Sync Local";
inline constexpr const char* CERTIFICATE_FOLDER_PREFIX = "kelvo-mobile-sync-tls-";

// A fresh RSA key and the self-signed certificate of one server run, in PEM,
// with the certificate's pin.
struct TlsIdentity {
  std::string certificate_pem;
  // Unencrypted PKCS #1 ("BEGIN RSA PRIVATE KEY").
  std::string private_key_pem;
  // SHA-256 of the certificate's DER form, 64 lower-case hex digits.
  std::string fingerprint_sha256;
};

// RSA 2048 (e = 65537); X.509 v3; subject and issuer CN "KELVO Mobile Sync
// Local"; a random positive serial of at most 20 octets; valid from a minute
// before `now` to 12 hours after; a non-critical Subject Alternative Name of
// DNS "localhost" then one IP entry per distinct address (texts that are not
// IP addresses left out); signed SHA-256 with RSA. Throws RuntimeError.
TlsIdentity make_tls_identity(const std::vector<std::string>& addresses,
                              std::chrono::system_clock::time_point now);

// The SHA-256 pin of a PEM certificate. Throws RuntimeError.
std::string certificate_fingerprint(const std::string& certificate_pem);

// A private folder "kelvo-mobile-sync-tls-*" (owner only) holding "cert.pem"
// and "key.pem" (owner read/write only). Removed with its files when the
// object goes away, and at process exit for any folder still present.
class CertificateFiles {
 public:
  // Throws FileError when the folder or a file cannot be written.
  CertificateFiles(const TlsIdentity& identity,
                   const std::filesystem::path& temp_root = std::filesystem::temp_directory_path());
  ~CertificateFiles();
  CertificateFiles(const CertificateFiles&) = delete;
  CertificateFiles& operator=(const CertificateFiles&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path certificate_path() const { return folder_ / "cert.pem"; }
  std::filesystem::path key_path() const { return folder_ / "key.pem"; }

  // Removes the folder now; later calls do nothing.
  void remove() noexcept;

 private:
  std::filesystem::path folder_;
};

}  // namespace kelvo::sync
