#include "test_support.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/dsa.h>
#include <openssl/ec.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vs_test {

namespace {

void require(bool ok, const char* what) {
  if (!ok) {
    ERR_print_errors_fp(stderr);
    throw std::runtime_error(what);
  }
}

struct CtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

Bytes lengthBytes(size_t n) {
  if (n < 0x80) return {static_cast<unsigned char>(n)};
  Bytes out;
  for (size_t v = n; v != 0; v >>= 8) out.insert(out.begin(), static_cast<unsigned char>(v));
  out.insert(out.begin(), static_cast<unsigned char>(0x80 | out.size()));
  return out;
}

}  // namespace

Bytes readData(const std::string& name) {
  std::ifstream in(std::string(VS_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  require(in.good(), ("no data file " + name).c_str());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Pkey generateEc(const char* curve) {
  Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve));
  require(key != nullptr, "EC keygen");
  return key;
}

Pkey generateRsa(size_t bits) {
  Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", bits));
  require(key != nullptr, "RSA keygen");
  return key;
}

Pkey generateByName(const char* name) {
  Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, name));
  require(key != nullptr, name);
  return key;
}

Pkey generateDsa(unsigned int pBits, unsigned int qBits) {
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> pctx(EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr));
  require(pctx && EVP_PKEY_paramgen_init(pctx.get()) == 1, "DSA paramgen init");
  require(EVP_PKEY_CTX_set_dsa_paramgen_bits(pctx.get(), static_cast<int>(pBits)) == 1 &&
              EVP_PKEY_CTX_set_dsa_paramgen_q_bits(pctx.get(), static_cast<int>(qBits)) == 1,
          "DSA paramgen sizes");
  EVP_PKEY* rawParams = nullptr;
  require(EVP_PKEY_paramgen(pctx.get(), &rawParams) == 1, "DSA paramgen");
  Pkey params(rawParams);
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> kctx(EVP_PKEY_CTX_new(params.get(), nullptr));
  EVP_PKEY* rawKey = nullptr;
  require(
      kctx && EVP_PKEY_keygen_init(kctx.get()) == 1 && EVP_PKEY_keygen(kctx.get(), &rawKey) == 1,
      "DSA keygen");
  return Pkey(rawKey);
}

Bytes spkiOf(EVP_PKEY* key) {
  unsigned char* out = nullptr;
  const int n = i2d_PUBKEY(key, &out);
  require(n > 0, "i2d_PUBKEY");
  Bytes b(out, out + n);
  OPENSSL_free(out);
  return b;
}

Bytes pkcs8Of(EVP_PKEY* key) {
  std::unique_ptr<PKCS8_PRIV_KEY_INFO, void (*)(PKCS8_PRIV_KEY_INFO*)> info(
      EVP_PKEY2PKCS8(key), PKCS8_PRIV_KEY_INFO_free);
  require(info != nullptr, "EVP_PKEY2PKCS8");
  unsigned char* out = nullptr;
  const int n = i2d_PKCS8_PRIV_KEY_INFO(info.get(), &out);
  require(n > 0, "i2d_PKCS8_PRIV_KEY_INFO");
  Bytes b(out, out + n);
  OPENSSL_free(out);
  return b;
}

Pkey parsePkcs8(const Bytes& der) {
  const unsigned char* p = der.data();
  Pkey key(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size())));
  require(key != nullptr, "d2i_AutoPrivateKey");
  return key;
}

Pkey parseSpki(const Bytes& der) {
  const unsigned char* p = der.data();
  Pkey key(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
  require(key != nullptr, "d2i_PUBKEY");
  return key;
}

bool evpTrySign(EVP_PKEY* key, const Bytes& data, Bytes* sig) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  size_t n = 0;
  bool ok =
      ctx &&
      EVP_DigestSignInit_ex(ctx.get(), nullptr, "SHA256", nullptr, nullptr, key, nullptr) == 1 &&
      EVP_DigestSign(ctx.get(), nullptr, &n, data.data(), data.size()) == 1;
  if (ok) {
    sig->resize(n);
    ok = EVP_DigestSign(ctx.get(), sig->data(), &n, data.data(), data.size()) == 1;
    sig->resize(n);
  }
  ERR_clear_error();
  return ok;
}

Bytes evpSign(EVP_PKEY* key, const Bytes& data) {
  Bytes sig;
  require(evpTrySign(key, data, &sig), "DigestSign");
  return sig;
}

bool ecKeyCanSign(EVP_PKEY* key) {
  // Through the key's exported parameters rather than the EC_KEY that the
  // library reads: a group name is exported only for a group that OpenSSL
  // names, and then the order is that curve's own.
  char name[80] = "";
  size_t nameLength = 0;
  BIGNUM* scalar = nullptr;
  if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name,
                                     &nameLength) != 1 ||
      EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &scalar) != 1) {
    ERR_clear_error();
    return false;
  }
  int nid = OBJ_sn2nid(name);
  if (nid == NID_undef) nid = EC_curve_nist2nid(name);
  EC_GROUP* curve = EC_GROUP_new_by_curve_name(nid);
  const bool ok = curve && !BN_is_zero(scalar) && !BN_is_negative(scalar) &&
                  BN_cmp(scalar, EC_GROUP_get0_order(curve)) < 0;
  EC_GROUP_free(curve);
  BN_clear_free(scalar);
  ERR_clear_error();
  return ok;
}

bool referenceAcceptsPrivate(EVP_PKEY* generic) {
  return generic && (EVP_PKEY_get_base_id(generic) != EVP_PKEY_EC || ecKeyCanSign(generic));
}

bool evpVerify(EVP_PKEY* key, const Bytes& data, const Bytes& signature) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  require(ctx && EVP_DigestVerifyInit_ex(ctx.get(), nullptr, "SHA256", nullptr, nullptr, key,
                                         nullptr) == 1,
          "DigestVerifyInit");
  const int r =
      EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data.data(), data.size());
  ERR_clear_error();
  return r == 1;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes prefix(const Bytes& b, size_t n) {
  return Bytes(b.begin(), b.begin() + static_cast<long>(n));
}

Bytes tlv(unsigned char tag, const Bytes& content) {
  return cat({{tag}, lengthBytes(content.size()), content});
}

Bytes seq(std::initializer_list<Bytes> items) { return tlv(0x30, cat(items)); }

Bytes integerBytes(const Bytes& magnitude) {
  Bytes m(magnitude);
  while (m.size() > 1 && m[0] == 0 && !(m[1] & 0x80)) m.erase(m.begin());
  if (m.empty()) m.push_back(0);
  if (m[0] & 0x80) m.insert(m.begin(), 0);
  return tlv(0x02, m);
}

Bytes integerValue(long value) {
  Bytes m;
  long v = value;
  do {
    m.insert(m.begin(), static_cast<unsigned char>(v & 0xff));
    v >>= 8;
  } while (v != 0 && v != -1);
  if (value >= 0 && (m[0] & 0x80)) m.insert(m.begin(), 0);
  if (value < 0 && !(m[0] & 0x80)) m.insert(m.begin(), 0xff);
  return tlv(0x02, m);
}

Bytes octets(const Bytes& content) { return tlv(0x04, content); }

Bytes bits(const Bytes& content, unsigned char unused) {
  return tlv(0x03, cat({{unused}, content}));
}

Bytes oid(const char* dotted) {
  ASN1_OBJECT* obj = OBJ_txt2obj(dotted, 1);
  require(obj != nullptr, dotted);
  unsigned char* out = nullptr;
  const int n = i2d_ASN1_OBJECT(obj, &out);
  ASN1_OBJECT_free(obj);
  require(n > 0, "i2d_ASN1_OBJECT");
  Bytes b(out, out + n);
  OPENSSL_free(out);
  return b;
}

Bytes explicitTag(int number, const Bytes& content) {
  return tlv(static_cast<unsigned char>(0xa0 | number), content);
}

Bytes derNull() { return {0x05, 0x00}; }

}  // namespace vs_test
