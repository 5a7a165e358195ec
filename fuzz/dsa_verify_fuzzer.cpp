// VSDSA.dsaVerifyNative with the real library. The first byte of an input
// picks the mode and the result holder; the rest is split into key, data and
// signature:
//
//   mode 0: u16 key length, key, u16 data length, data, signature (the rest)
//   mode 1: the fixed DSA key; u8 data length, data, signature
//   mode 2: the fixed DSA key; u8 data length, data, then an edit of a fresh
//           valid signature of that data (none, flip a byte, cut, extend)
//   mode 3: u16 key length, key, u8 data length, data; a fresh signature by
//           the fixed key, so a mutated key meets a signature that holds for
//           the original
//
// Every outcome is held to the native's contract (result, both writes of
// j_rst[0], the one log line) and the verdict to OpenSSL's own EVP
// verification over the same bytes.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "embedded_keys.h"
#include "fuzz_support.h"
#include "ossl_oracle.h"

namespace {

using fuzz::Fn;

const ExpectedLogLine& kNullInput = expected_log::dsaVerifyNative::nullInput;
const ExpectedLogLine& kNoResultSlot = expected_log::dsaVerifyNative::noResultSlot;
const ExpectedLogLine& kInitFailed = expected_log::dsaVerifyNative::initFailed;
const ExpectedLogLine& kVerifyFailed = expected_log::dsaVerifyNative::verifyFailed;

const std::vector<std::uint8_t>& fixedPublic() {
  static const std::vector<std::uint8_t> key(std::begin(fuzz::kDsaPublicX509),
                                             std::end(fuzz::kDsaPublicX509));
  return key;
}

EVP_PKEY* fixedPrivate() {
  static const fuzz::Pkey key =
      fuzz::privateKeyOf({std::begin(fuzz::kDsaPrivatePkcs8), std::end(fuzz::kDsaPrivatePkcs8)});
  fuzz::require(fuzz::isType(key, EVP_PKEY_DSA), "the fixed DSA private key does not load");
  return key.get();
}

std::vector<std::uint8_t> edit(std::vector<std::uint8_t> signature, fuzz::Reader& in) {
  switch (in.u8() % 4) {
    case 1: {
      const std::size_t at = in.u8() % signature.size();
      signature[at] = static_cast<std::uint8_t>(signature[at] ^ in.u8());
      break;
    }
    case 2:
      signature.resize(in.u8() % signature.size());
      break;
    case 3: {
      const std::vector<std::uint8_t> tail = in.rest();
      signature.insert(signature.end(), tail.begin(), tail.end());
      break;
    }
    default:
      break;
  }
  return signature;
}

struct Case {
  std::vector<std::uint8_t> key, data, signature;
  bool untouchedSignature = false;  // a fresh signature by the fixed key, unedited
};

Case split(std::uint8_t mode, fuzz::Reader& in) {
  Case c;
  switch (mode) {
    case 0:
      c.key = in.take(in.u16());
      c.data = in.take(in.u16());
      c.signature = in.rest();
      break;
    case 1:
      c.key = fixedPublic();
      c.data = in.take(in.u8());
      c.signature = in.rest();
      break;
    case 2: {
      c.key = fixedPublic();
      c.data = in.take(in.u8());
      const std::vector<std::uint8_t> fresh = fuzz::signSha256(fixedPrivate(), c.data);
      c.signature = edit(fresh, in);
      c.untouchedSignature = c.signature == fresh;
      break;
    }
    default:
      c.key = in.take(in.u16());
      c.data = in.take(in.u8());
      c.signature = fuzz::signSha256(fixedPrivate(), c.data);
      c.untouchedSignature = c.key == fixedPublic();
      break;
  }
  return c;
}

// The null and empty-holder paths: one line, no JNI call on a null reference,
// only GetArrayLength on an empty holder, nothing made.
void nullCase(fuzz::Session& s, std::uint8_t which, const Case& c) {
  jbyteArray data = s.bytes(c.data);
  jbyteArray signature = s.bytes(c.signature);
  jbyteArray key = s.bytes(c.key);
  jbooleanArray rst = s.vm.newBooleanArray({JNI_TRUE});
  const ExpectedLogLine* line = &kNullInput;
  switch (which % 5) {
    case 0:
      data = nullptr;
      break;
    case 1:
      signature = nullptr;
      break;
    case 2:
      key = nullptr;
      rst = nullptr;
      break;
    case 3:
      rst = nullptr;
      line = &kNoResultSlot;
      break;
    default:
      rst = s.vm.newBooleanArray({});
      line = &kNoResultSlot;
      break;
  }
  const jboolean result = Java_com_quenvar_trovelis_common_veilsmith_VSDSA_dsaVerifyNative(
      s.env(), nullptr, data, signature, key, rst);
  fuzz::require(result == JNI_FALSE, "dsaVerifyNative returned true on a null or empty argument");
  const bool emptyHolder = which % 5 == 4;
  fuzz::require(s.vm.count(Fn::GetArrayLength) == (emptyHolder ? 1U : 0U) &&
                    s.vm.count(Fn::SetBooleanArrayRegion) == 0 &&
                    s.vm.count(Fn::GetByteArrayRegion) == 0,
                "dsaVerifyNative made JNI calls on a path that returns at once");
  fuzz::requireCleanCall(s, "dsaVerifyNative", {Fn::ExceptionCheck, Fn::GetArrayLength});
  fuzz::requireLines(s, "dsaVerifyNative", {fuzz::logged(*line)});
  if (rst != nullptr && !emptyHolder) {
    fuzz::require(s.vm.booleans(rst) == std::vector<jboolean>{JNI_TRUE},
                  "dsaVerifyNative wrote j_rst on a null argument");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  fuzz::Session& s = fuzz::fresh();
  fuzz::Reader in(bytes, size);
  const std::uint8_t flags = in.u8();
  const std::uint8_t mode = flags & 3;
  const std::size_t holderLength = 1U + ((flags >> 2) & 3U);
  const jboolean fill = ((flags >> 4) & 1) != 0 ? JNI_TRUE : JNI_FALSE;
  const bool nullPath = flags >> 5 == 7;
  const std::uint8_t which = nullPath ? in.u8() : 0;
  const Case c = split(mode, in);
  if (nullPath) {
    nullCase(s, which, c);
    return 0;
  }

  // The key as isValidX509Bytes judges it, and as OpenSSL does on its own.
  const jboolean accepted =
      Java_com_quenvar_trovelis_common_veilsmith_VSDSAPublicKey_isValidX509Bytes(s.env(), nullptr,
                                                                                 s.bytes(c.key));
  fuzz::requireCleanCall(s, "isValidX509Bytes",
                         {Fn::ExceptionCheck, Fn::GetArrayLength, Fn::GetByteArrayRegion});
  fuzz::requireLines(s, "isValidX509Bytes", {});
  const fuzz::Pkey reference = fuzz::publicKeyOf(c.key);
  const bool referenceDsa = fuzz::isType(reference, EVP_PKEY_DSA);
  fuzz::require((accepted == JNI_TRUE) == referenceDsa,
                referenceDsa
                    ? "the library rejects a DSA key that OpenSSL decodes"
                    : "the library accepts as DSA a key that OpenSSL does not decode as DSA");
  const bool holds = referenceDsa && fuzz::verifiesSha256(reference.get(), c.data, c.signature);
  fuzz::require(!c.untouchedSignature || holds, "a fresh signature by the fixed key does not hold");

  jbyteArray j_data = s.bytes(c.data);
  jbyteArray j_signature = s.bytes(c.signature);
  jbyteArray j_key = s.bytes(c.key);
  const std::vector<jboolean> before(holderLength, fill);
  jbooleanArray j_rst = s.vm.newBooleanArray(before);
  const jboolean result = Java_com_quenvar_trovelis_common_veilsmith_VSDSA_dsaVerifyNative(
      s.env(), nullptr, j_data, j_signature, j_key, j_rst);

  fuzz::require(result == JNI_TRUE || result == JNI_FALSE,
                "dsaVerifyNative returned neither true nor false");
  std::size_t writes = 0;
  for (const fakejni::Call& call : s.vm.trace()) {
    if (call.fn == Fn::SetBooleanArrayRegion) {
      ++writes;
      fuzz::require(call.handle == j_rst && call.start == 0 && call.len == 1,
                    "dsaVerifyNative wrote more of j_rst than element 0");
    }
  }
  fuzz::requireCleanCall(
      s, "dsaVerifyNative",
      {Fn::ExceptionCheck, Fn::GetArrayLength, Fn::GetByteArrayRegion, Fn::SetBooleanArrayRegion});
  fuzz::require(s.vm.objectsMadeByNative() == 0, "dsaVerifyNative made a Java object");
  fuzz::require(s.bytesOf(j_data) == c.data && s.bytesOf(j_signature) == c.signature &&
                    s.bytesOf(j_key) == c.key,
                "dsaVerifyNative changed an input array");
  const std::vector<jboolean> after = s.vm.booleans(j_rst);
  fuzz::require(std::vector<jboolean>(after.begin() + 1, after.end()) ==
                    std::vector<jboolean>(before.begin() + 1, before.end()),
                "dsaVerifyNative wrote j_rst beyond element 0");
  const jboolean verdict = after[0];
  fuzz::require(verdict == JNI_TRUE || verdict == JNI_FALSE,
                "j_rst[0] holds neither true nor false: " + std::to_string(verdict));

  if (accepted != JNI_TRUE) {
    fuzz::require(result == JNI_FALSE, "dsaVerifyNative returned true for a rejected key");
    fuzz::require(writes == 1, "j_rst[0] written " + std::to_string(writes) +
                                   " times for a rejected key, not once");
    fuzz::require(verdict == JNI_FALSE, "j_rst[0] is true for a rejected key");
    fuzz::requireLines(s, "dsaVerifyNative", {fuzz::logged(kInitFailed)});
    return 0;
  }
  fuzz::require(writes == 2, "j_rst[0] written " + std::to_string(writes) +
                                 " times for an accepted key, not twice");
  if (result == JNI_TRUE) {
    fuzz::requireLines(s, "dsaVerifyNative", {});
    fuzz::require((verdict == JNI_TRUE) == holds,
                  holds ? "a signature that OpenSSL verifies was judged false"
                        : "a signature that OpenSSL rejects was judged true");
  } else {
    fuzz::requireLines(s, "dsaVerifyNative", {fuzz::logged(kVerifyFailed)});
    fuzz::require(verdict == JNI_FALSE, "j_rst[0] is true after a verification that failed");
    fuzz::require(!holds, "the library could not verify a signature that OpenSSL verifies");
  }
  return 0;
}
