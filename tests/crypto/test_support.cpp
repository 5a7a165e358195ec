/*
 * Gives the crypto tests their inputs, their keys and an independent answer to compare the library
 * with. One half builds DER out of small pieces, nearly all through tlv, and takes it apart again
 * with lengthAt. The reference checks judge a key that OpenSSL's decoder has read, and ask the
 * library only for its list of served curves. The over-read check runs a reader twice, on heap
 * copies and then in a child against a guard page, where file-level pointers tell the fault
 * handler what is being read. Setup that fails throws through require, while a refused key or
 * signature is a plain false.
 */
#include "test_support.h"

#include <malloc.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/dsa.h>
#include <openssl/ec.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "crypto_api/veilsmith.h"

// Where a sanitizer replaces malloc, glibc's own counters see none of it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VS_TEST_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VS_TEST_SANITIZER_HEAP 1
#endif
#endif
#ifdef VS_TEST_SANITIZER_HEAP
// Declared here: GCC ships no <sanitizer/allocator_interface.h>.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace vs_test {

namespace {

// For steps that a test cannot go on without. The OpenSSL error queue is printed before the throw,
// because the exception carries only the short text in what.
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

// DER length octets: one octet below 0x80, otherwise 0x80 plus the count of big-endian octets that
// follow. 300 gives 82 01 2c, and 128 already needs the long form, 81 80.
Bytes lengthBytes(size_t n) {
  if (n < 0x80) return {static_cast<unsigned char>(n)};
  Bytes out;
  for (size_t v = n; v != 0; v >>= 8) out.insert(out.begin(), static_cast<unsigned char>(v));
  out.insert(out.begin(), static_cast<unsigned char>(0x80 | out.size()));
  return out;
}

// Pages that end in one that cannot be touched; an input is copied so that
// its last byte is the last one before that page.
class GuardedPages {
 public:
  explicit GuardedPages(size_t capacity) : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    // The division rounds down and one page is added, so there is always room for capacity bytes
    // and at least one page before the guard. With 4096-byte pages a capacity of 5000 takes two
    // data pages and one guard page, 12288 bytes in all.
    const size_t dataPages = capacity / page_ + 1;
    size_ = (dataPages + 1) * page_;
    void* const mapped =
        mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    require(mapped != MAP_FAILED, "mmap");
    base_ = static_cast<unsigned char*>(mapped);
    guard_ = base_ + dataPages * page_;
    require(mprotect(guard_, page_, PROT_NONE) == 0, "mprotect");
  }
  ~GuardedPages() { munmap(base_, size_); }
  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;

  // The input must be no longer than the capacity given to the constructor. Each call overwrites
  // the tail of the same pages, so an earlier pointer no longer sees its own input. An empty input
  // yields the guard's own address, where reading even one byte faults.
  unsigned char* place(const Bytes& bytes) const {
    unsigned char* const at = guard_ - bytes.size();
    if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
    return at;
  }
  [[nodiscard]] const unsigned char* guardBegin() const { return guard_; }
  [[nodiscard]] const unsigned char* guardEnd() const { return guard_ + page_; }

 private:
  size_t page_;
  size_t size_ = 0;
  unsigned char* base_ = nullptr;
  unsigned char* guard_ = nullptr;
};

// What the fault handler needs, set before each input is read.
const char* volatile gGuardedName = "";
// The guard is the half-open range from begin to end. The pointers themselves are volatile, so
// that their stores are really made before a reader runs and the handler finds them.
const unsigned char* volatile gGuardBegin = nullptr;
const unsigned char* volatile gGuardEnd = nullptr;

// Uses write because stdio is not async-signal-safe, and this is called from the fault handler.
void writeError(const char* s) {
  const ssize_t written = write(STDERR_FILENO, s, std::strlen(s));
  static_cast<void>(written);
}

void onFault(int signal, siginfo_t* info, void* /*context*/) {
  const auto* const at = static_cast<const unsigned char*>(info->si_addr);
  if (at >= gGuardBegin && at < gGuardEnd) {
    writeError("read past the end of the input: ");
    writeError(gGuardedName);
    writeError("\n");
    // Status 3 sets an over-read apart from status 2, which means that answers differed. _exit is
    // async-signal-safe and runs no exit handlers in a process that has just faulted.
    _exit(3);
  }
  // Not a read past the input: the fault recurs on return and ends the
  // child as it would have without this handler.
  ::signal(signal, SIG_DFL);
}

// Runs in the death test's child and never returns. expected holds one answer per input in the
// same order, and longest must be the largest input size, since it fixes how many pages are
// mapped.
[[noreturn]] void readEachAgainstGuard(const std::vector<Input>& inputs,
                                       const std::vector<int>& expected, Reader reader,
                                       size_t longest) {
  const GuardedPages pages(longest);
  gGuardBegin = pages.guardBegin();
  gGuardEnd = pages.guardEnd();
  struct sigaction action {};
  action.sa_sigaction = onFault;
  // Without SA_SIGINFO the handler would not be handed the siginfo_t whose si_addr tells a guard
  // hit from another fault.
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, nullptr);
  // Some platforms report a touch of a protected page as SIGBUS instead of SIGSEGV.
  sigaction(SIGBUS, &action, nullptr);
  int differing = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    gGuardedName = inputs[i].name.c_str();
    const unsigned char* const at = pages.place(inputs[i].bytes);
    const int answer = reader(at, static_cast<unsigned int>(inputs[i].bytes.size()));
    // A reader may stay inside its input and still answer by something other than the bytes, such
    // as their address or what lies around them. Comparing with the heap copy's answer shows that,
    // and the loop goes on so that each differing input is named.
    if (answer != expected[i]) {
      fprintf(stderr, "%s: answer %d against the guard page, %d in a heap copy\n",
              inputs[i].name.c_str(), answer, expected[i]);
      ++differing;
    }
  }
  fflush(stderr);
  _exit(differing == 0 ? 0 : 2);
}

}  // namespace

// The block is exactly as long as the input, so that a sanitizer sees a read of even one byte too
// many. The copy is skipped for an empty input, whose data() may be null.
Exact::Exact(const Bytes& bytes) : block_(new unsigned char[bytes.size()]), size_(bytes.size()) {
  if (size_ != 0) std::memcpy(block_.get(), bytes.data(), size_);
}

// Here the terminating zero is part of the block and of the size: "00ff" takes 5 bytes.
Exact::Exact(const std::string& text)
    : block_(new unsigned char[text.size() + 1]), size_(text.size() + 1) {
  std::memcpy(block_.get(), text.c_str(), size_);
}

// Ends in a zero byte only when the object was made from a string; the form made from Bytes adds
// none.
const char* Exact::text() const { return reinterpret_cast<const char*>(block_.get()); }

// The first pass, in this process, records the answers and the longest input. The second repeats
// the reads in a child, since an over-read there ends the process.
void expectNoReadPastEnd(const std::vector<Input>& inputs, Reader reader) {
  std::vector<int> expected;
  size_t longest = 0;
  for (const Input& input : inputs) {
    const Exact copy(input.bytes);
    expected.push_back(reader(copy.data(), copy.size()));
    longest = std::max(longest, input.bytes.size());
  }
  EXPECT_EXIT(readEachAgainstGuard(inputs, expected, reader, longest), ::testing::ExitedWithCode(0),
              "")
      << inputs.size() << " inputs, each ending where an unreadable page begins";
}

size_t heapInUse() {
#ifdef VS_TEST_SANITIZER_HEAP
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  // glibc counts blocks that it maps directly in hblkhd and not in uordblks, so a large block
  // would be missed without the sum.
  return info.uordblks + info.hblkhd;
#endif
}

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
  // The size travels through a variadic call, which converts nothing to the type expected: OpenSSL
  // reads a size_t for RSA, so bits must stay one.
  Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", bits));
  require(key != nullptr, "RSA keygen");
  return key;
}

Pkey generateByName(const char* name) {
  Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, name));
  require(key != nullptr, name);
  return key;
}

// DSA takes two rounds: the first makes the domain parameters p, q and g, the second a key on
// them. The sizes can be set only after paramgen_init.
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
  // A null pointer here makes i2d_PUBKEY allocate the buffer itself, which then has to go back
  // through OPENSSL_free.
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
  // The d2i functions advance the pointer they are given, so they get a local copy.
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

// Returns false instead of throwing, for keys that may be unable to sign. The content of sig means
// something only when the result is true.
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

// Walks the library's own list by index until servedCurve answers false, so a curve added there is
// taken up by the reference checks without a change here.
bool onServedList(int curveNid) {
  VSECC::ServedCurve curve{};
  for (unsigned int i = 0; VSECC::servedCurve(i, &curve); ++i) {
    if (OBJ_txt2nid(curve.oid) == curveNid) return true;
  }
  return false;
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
  // The group name may be a short name such as prime256v1 or a NIST name such as P-256, and
  // OBJ_sn2nid knows only the first kind.
  if (nid == NID_undef) nid = EC_curve_nist2nid(name);
  EC_GROUP* curve = EC_GROUP_new_by_curve_name(nid);
  // A usable scalar lies from 1 to the order minus 1. The test of curve comes first because the
  // order is read from it.
  const bool ok = curve && onServedList(nid) && !BN_is_zero(scalar) && !BN_is_negative(scalar) &&
                  BN_cmp(scalar, EC_GROUP_get0_order(curve)) < 0;
  EC_GROUP_free(curve);
  BN_clear_free(scalar);
  ERR_clear_error();
  return ok;
}

namespace {

// Reads the ECPrivateKey inside the PKCS#8 onto the algorithm identifier's
// curve, as OpenSSL's decoder does, and compares the curve it ends on.
bool innerCurveAgrees(const unsigned char* bytes, unsigned int length) {
  const unsigned char* p = bytes;
  PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(length));
  const unsigned char* inner = nullptr;
  int innerLength = 0;
  const X509_ALGOR* algorithm = nullptr;
  bool agrees = false;
  // inner and algorithm point into info, so info is freed only after the last use of both.
  if (info && PKCS8_pkey_get0(nullptr, &inner, &innerLength, &algorithm, info) == 1) {
    int type = 0;
    const void* parameters = nullptr;
    X509_ALGOR_get0(nullptr, &type, &parameters, algorithm);
    EC_GROUP* outer = nullptr;
    // The identifier either names the curve by OID or writes its parameters out as a SEQUENCE. Any
    // other type leaves outer null, and the answer is false.
    if (type == V_ASN1_OBJECT) {
      outer = EC_GROUP_new_by_curve_name(OBJ_obj2nid(static_cast<const ASN1_OBJECT*>(parameters)));
    } else if (type == V_ASN1_SEQUENCE) {
      const auto* const sequence = static_cast<const ASN1_STRING*>(parameters);
      const unsigned char* q = ASN1_STRING_get0_data(sequence);
      outer = d2i_ECPKParameters(nullptr, &q, ASN1_STRING_length(sequence));
    }
    EC_KEY* key = outer ? EC_KEY_new() : nullptr;
    const unsigned char* q = inner;
    // The key starts on the outer curve, and d2i_ECPrivateKey changes its group only if the inner
    // structure carries parameters. With none inside, the groups agree; with P-256 outside and
    // another curve inside, they do not.
    if (key && EC_KEY_set_group(key, outer) == 1 && d2i_ECPrivateKey(&key, &q, innerLength)) {
      agrees = EC_GROUP_cmp(outer, EC_KEY_get0_group(key), nullptr) == 0;
    }
    EC_KEY_free(key);
    EC_GROUP_free(outer);
  }
  PKCS8_PRIV_KEY_INFO_free(info);
  ERR_clear_error();
  return agrees;
}

}  // namespace

// generic must have been decoded from these same bytes, since the inner curve is read from them
// again. Keys of other types than EC pass as soon as OpenSSL has decoded them.
bool referenceAcceptsPrivate(EVP_PKEY* generic, const unsigned char* bytes, unsigned int length) {
  return generic && (EVP_PKEY_get_base_id(generic) != EVP_PKEY_EC ||
                     (ecKeyCanSign(generic) && innerCurveAgrees(bytes, length)));
}

bool dsaNumbersInBounds(EVP_PKEY* generic) {
  const DSA* const dsa = EVP_PKEY_get0_DSA(generic);
  ERR_clear_error();
  if (!dsa || !DSA_get0_p(dsa) || !DSA_get0_g(dsa) || !DSA_get0_pub_key(dsa)) return false;
  // Both g and the public value must lie strictly between 1 and p - 1. With p = 23 the bound is
  // 22, so 2 to 21 pass while 1 and 22 are refused.
  BIGNUM* const bound = BN_dup(DSA_get0_p(dsa));
  require(bound && BN_sub_word(bound, 1) == 1, "p - 1");
  const auto inside = [bound](const BIGNUM* v) {
    return BN_cmp(v, BN_value_one()) > 0 && BN_cmp(v, bound) < 0;
  };
  const bool ok = inside(DSA_get0_g(dsa)) && inside(DSA_get0_pub_key(dsa));
  BN_free(bound);
  return ok;
}

bool referenceAcceptsPublic(EVP_PKEY* generic) {
  return generic && (EVP_PKEY_get_base_id(generic) != EVP_PKEY_DSA || dsaNumbersInBounds(generic));
}

bool referenceAcceptsEcPublic(EVP_PKEY* generic) {
  if (!generic || EVP_PKEY_get_base_id(generic) != EVP_PKEY_EC) return false;
  char name[80] = "";
  size_t nameLength = 0;
  // Roomy enough for an uncompressed point on P-521, which takes 1 + 2 * 66 = 133 octets.
  unsigned char point[200];
  size_t pointLength = 0;
  const bool read = EVP_PKEY_get_utf8_string_param(generic, OSSL_PKEY_PARAM_GROUP_NAME, name,
                                                   sizeof name, &nameLength) == 1 &&
                    EVP_PKEY_get_octet_string_param(generic, OSSL_PKEY_PARAM_PUB_KEY, point,
                                                    sizeof point, &pointLength) == 1;
  ERR_clear_error();
  if (!read) return false;
  int nid = OBJ_sn2nid(name);
  if (nid == NID_undef) nid = EC_curve_nist2nid(name);
  // The point at infinity is the one octet 00.
  return onServedList(nid) && !(pointLength == 1 && point[0] == 0x00);
}

bool referenceAcceptsDsaPrivate(EVP_PKEY* generic) {
  // Through the DSA object: a key under one of the older DSA OIDs is a
  // legacy key, which exports no parameters.
  const DSA* const dsa = generic && EVP_PKEY_get_base_id(generic) == EVP_PKEY_DSA
                             ? EVP_PKEY_get0_DSA(generic)
                             : nullptr;
  ERR_clear_error();
  if (!dsa) return false;
  const BIGNUM* const x = DSA_get0_priv_key(dsa);
  // The private value must lie from 1 to q - 1, so zero and q itself are both refused.
  return DSA_get0_p(dsa) && DSA_get0_q(dsa) && DSA_get0_g(dsa) && x && !BN_is_zero(x) &&
         !BN_is_negative(x) && BN_cmp(x, DSA_get0_q(dsa)) < 0;
}

bool evpVerify(EVP_PKEY* key, const Bytes& data, const Bytes& signature) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  require(ctx && EVP_DigestVerifyInit_ex(ctx.get(), nullptr, "SHA256", nullptr, nullptr, key,
                                         nullptr) == 1,
          "DigestVerifyInit");
  const int r =
      EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data.data(), data.size());
  ERR_clear_error();
  // EVP_DigestVerify answers 0 for a signature that does not match and may answer below zero for
  // other failures, such as a malformed one. Both count as not verified.
  return r == 1;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// n must not exceed the size of b.
Bytes prefix(const Bytes& b, size_t n) {
  return Bytes(b.begin(), b.begin() + static_cast<long>(n));
}

// The tag is a single octet, and the length is computed from content, so a deliberately wrong
// length has to be put together by hand or cut with prefix.
Bytes tlv(unsigned char tag, const Bytes& content) {
  return cat({{tag}, lengthBytes(content.size()), content});
}

Bytes seq(std::initializer_list<Bytes> items) { return tlv(0x30, cat(items)); }

// Takes an unsigned big-endian number and gives the shortest DER INTEGER. Leading zeros go, except
// one that keeps the value positive: 00 00 80 becomes 02 02 00 80, and an empty magnitude becomes
// zero.
Bytes integerBytes(const Bytes& magnitude) {
  Bytes m(magnitude);
  while (m.size() > 1 && m[0] == 0 && !(m[1] & 0x80)) m.erase(m.begin());
  if (m.empty()) m.push_back(0);
  if (m[0] & 0x80) m.insert(m.begin(), 0);
  return tlv(0x02, m);
}

// Emits two's complement octets from the low end until only sign bits remain, then adds one octet
// if the top bit shows the wrong sign. 128 yields 80 and then 00 80; -129 yields 7f and then ff
// 7f.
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

// A BIT STRING's content opens with the number of unused bits in its last octet, which is why the
// extra octet comes before content.
Bytes bits(const Bytes& content, unsigned char unused) {
  return tlv(0x03, cat({{unused}, content}));
}

Bytes oid(const char* dotted) {
  // The 1 admits only the dotted form, so a name is not looked up. i2d_ASN1_OBJECT writes the tag
  // and length too, so the result needs no tlv around it.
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
  // 0xa0 marks a context-specific, constructed tag, so number 1 gives a1. Numbers up to 30 fit
  // this one-octet form.
  return tlv(static_cast<unsigned char>(0xa0 | number), content);
}

Bytes derNull() { return {0x05, 0x00}; }

namespace {

// The definite length at *at, which is moved past it.
size_t lengthAt(const Bytes& der, size_t* at) {
  size_t length = der.at((*at)++);
  if (length & 0x80) {
    const size_t count = length & 0x7f;
    length = 0;
    for (size_t i = 0; i < count; ++i) length = length << 8 | der.at((*at)++);
  }
  return length;
}

}  // namespace

// Splits the content of one constructed element into its direct children, each kept whole with tag
// and length so that it can go straight back into seq. It expects well-formed DER with one-octet
// tags.
std::vector<Bytes> elementsOf(const Bytes& tlv) {
  std::vector<Bytes> out;
  size_t at = 1;
  const size_t length = lengthAt(tlv, &at);
  const size_t end = at + length;
  while (at < end) {
    const size_t start = at++;
    // The right side of a compound assignment is evaluated first since C++17, so lengthAt has
    // already moved at past the length octets when the content's length is added.
    at += lengthAt(tlv, &at);
    out.emplace_back(tlv.begin() + static_cast<std::ptrdiff_t>(start),
                     tlv.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return out;
}

// Returns all that follows the header up to the end of the vector, so it must be given exactly one
// element. For a BIT STRING the octet of unused bits is still in front.
Bytes contentOf(const Bytes& tlv) {
  size_t at = 1;
  lengthAt(tlv, &at);
  return Bytes(tlv.begin() + static_cast<std::ptrdiff_t>(at), tlv.end());
}

}  // namespace vs_test
