#include "kelvo/sync/certificate.hpp"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "support/temp_dir.hpp"

namespace kelvo::sync {
namespace {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using CertPtr = std::unique_ptr<X509, X509Free>;

CertPtr read_cert(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  CertPtr cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  return cert;
}

std::string text_of(const ASN1_STRING* s) {
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                     static_cast<std::size_t>(ASN1_STRING_length(s)));
}

std::vector<std::string> alt_names(X509* cert) {
  std::vector<std::string> out;
  int critical = -1;
  auto* names =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, &critical, nullptr));
  EXPECT_EQ(critical, 0);
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
    int type = 0;
    const auto* value = static_cast<const ASN1_STRING*>(GENERAL_NAME_get0_value(name, &type));
    if (type == GEN_DNS) {
      out.push_back("DNS:" + text_of(value));
    } else if (type == GEN_IPADD) {
      const std::string raw = text_of(value);
      std::string ip;
      for (const char c : raw) {
        if (!ip.empty())
          ip += ".";
        ip += std::to_string(static_cast<unsigned char>(c));
      }
      out.push_back("IP:" + ip);
    }
  }
  GENERAL_NAMES_free(names);
  return out;
}

std::time_t asn1_to_time(const ASN1_TIME* t) {
  std::tm tm{};
  EXPECT_EQ(ASN1_TIME_to_tm(t, &tm), 1);
  return timegm(&tm);
}

TEST(TlsIdentity, CertificateFieldsReadBack) {
  const auto now = std::chrono::system_clock::now();
  const auto identity =
      make_tls_identity({"192.168.1.20", "10.0.0.5", "192.168.1.20", "no-ip", "127.0.0.1"}, now);
  const CertPtr cert = read_cert(identity.certificate_pem);
  ASSERT_TRUE(cert);

  EXPECT_EQ(X509_get_version(cert.get()), X509_VERSION_3);
  char cn[128] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(cert.get()), NID_commonName, cn, sizeof cn);
  EXPECT_STREQ(cn, "KELVO Mobile Sync Local");
  EXPECT_EQ(X509_NAME_entry_count(X509_get_subject_name(cert.get())), 1);
  EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(cert.get()), X509_get_issuer_name(cert.get())), 0);

  BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert.get()), nullptr);
  EXPECT_FALSE(BN_is_negative(serial));
  EXPECT_FALSE(BN_is_zero(serial));
  EXPECT_LE(BN_num_bytes(serial), 20);
  BN_free(serial);

  const std::time_t made = std::chrono::system_clock::to_time_t(now);
  EXPECT_EQ(asn1_to_time(X509_get0_notBefore(cert.get())), made - 60);
  EXPECT_EQ(asn1_to_time(X509_get0_notAfter(cert.get())), made + 12 * 3600);

  EXPECT_EQ(alt_names(cert.get()), (std::vector<std::string>{"DNS:localhost", "IP:192.168.1.20",
                                                             "IP:10.0.0.5", "IP:127.0.0.1"}));

  EXPECT_EQ(X509_get_signature_nid(cert.get()), NID_sha256WithRSAEncryption);
  EVP_PKEY* key = X509_get0_pubkey(cert.get());
  EXPECT_EQ(EVP_PKEY_get_base_id(key), EVP_PKEY_RSA);
  EXPECT_EQ(EVP_PKEY_get_bits(key), 2048);
  BIGNUM* e = nullptr;
  ASSERT_EQ(EVP_PKEY_get_bn_param(key, "e", &e), 1);
  EXPECT_EQ(BN_get_word(e), 65537u);
  BN_free(e);
  EXPECT_EQ(X509_verify(cert.get(), key), 1);

  EXPECT_TRUE(identity.private_key_pem.starts_with("-----BEGIN RSA PRIVATE KEY-----\n"));
}

TEST(TlsIdentity, FingerprintIsTheSha256OfTheDerFormAndNewEachRun) {
  const auto now = std::chrono::system_clock::now();
  const auto first = make_tls_identity({}, now);
  const CertPtr cert = read_cert(first.certificate_pem);
  unsigned char* der = nullptr;
  const int len = i2d_X509(cert.get(), &der);
  unsigned char md[32];
  unsigned int md_len = 0;
  ASSERT_EQ(EVP_Digest(der, static_cast<std::size_t>(len), md, &md_len, EVP_sha256(), nullptr), 1);
  OPENSSL_free(der);
  std::string hex;
  for (unsigned int i = 0; i < md_len; ++i) {
    hex += "0123456789abcdef"[md[i] >> 4];
    hex += "0123456789abcdef"[md[i] & 15];
  }
  EXPECT_EQ(first.fingerprint_sha256, hex);
  EXPECT_EQ(first.fingerprint_sha256.size(), 64u);
  EXPECT_EQ(certificate_fingerprint(first.certificate_pem), hex);
  EXPECT_EQ(alt_names(cert.get()), std::vector<std::string>{"DNS:localhost"});

  const auto second = make_tls_identity({}, now);
  EXPECT_NE(second.fingerprint_sha256, first.fingerprint_sha256);
  EXPECT_NE(second.private_key_pem, first.private_key_pem);
}

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(CertificateFiles, PrivateFolderAndKeyFileRemovedWhenDone) {
  test::TempDir root;
  const auto identity = make_tls_identity({"127.0.0.1"}, std::chrono::system_clock::now());
  std::filesystem::path folder;
  {
    CertificateFiles files(identity, root.path());
    folder = files.folder();
    EXPECT_EQ(folder.parent_path(), root.path());
    EXPECT_TRUE(folder.filename().string().starts_with("kelvo-mobile-sync-tls-"));
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(files.key_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(slurp(files.certificate_path()), identity.certificate_pem);
    EXPECT_EQ(slurp(files.key_path()), identity.private_key_pem);
    EXPECT_EQ(files.key_path().filename(), "key.pem");
    EXPECT_EQ(files.certificate_path().filename(), "cert.pem");
  }
  EXPECT_FALSE(std::filesystem::exists(folder));

  CertificateFiles files(identity, root.path());
  const auto key = files.key_path();
  files.remove();
  EXPECT_FALSE(std::filesystem::exists(key));
  files.remove();
}

}  // namespace
}  // namespace kelvo::sync
