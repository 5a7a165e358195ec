// What the signing and verifying targets share: one run of a verification
// native over an input (its split into key, data and signature, the null
// paths, the holder's writes, the verdict against OpenSSL), and one call of a
// signing native or a key check, held to the JNI hygiene every target asks.
// A target names its natives, its fixed keys, its log lines and the key check
// that OpenSSL alone makes; its own oracle checks stay with it.
#pragma once

#include <jni.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "expected_log_lines.h"
#include "fuzz_support.h"
#include "ossl_oracle.h"

namespace fuzz {

using KeyCheckNative = jboolean (*)(JNIEnv*, jclass, jbyteArray);
using VerifyNative = jboolean (*)(JNIEnv*, jclass, jbyteArray, jbyteArray, jbyteArray,
                                  jbooleanArray);
using SignNative = jbyteArray (*)(JNIEnv*, jclass, jbyteArray, jbyteArray);

// The key check's verdict on the key; it writes no line and makes no object.
inline bool keyAccepted(Session& s, const char* native, KeyCheckNative check,
                        const std::vector<std::uint8_t>& key) {
  const jboolean v = check(s.env(), nullptr, s.bytes(key));
  requireCleanCall(s, native, {Fn::ExceptionCheck, Fn::GetArrayLength, Fn::GetByteArrayRegion});
  requireLines(s, native, {});
  return v == JNI_TRUE;
}

// The signature, or nothing when the native gave null.
struct Signed {
  bool made = false;
  std::vector<std::uint8_t> signature;
};

// One signing call: inputs untouched, at most its result made. The log lines
// are left for the caller to judge.
inline Signed signOnce(Session& s, const char* native, SignNative signer,
                       const std::vector<std::uint8_t>& data,
                       const std::vector<std::uint8_t>& key) {
  jbyteArray j_data = s.bytes(data);
  jbyteArray j_key = s.bytes(key);
  const std::size_t madeBefore = s.vm.objectsMadeByNative();
  jbyteArray result = signer(s.env(), nullptr, j_data, j_key);
  requireCleanCall(s, native,
                   {Fn::ExceptionCheck, Fn::GetArrayLength, Fn::GetByteArrayRegion,
                    Fn::NewByteArray, Fn::SetByteArrayRegion});
  require(s.bytesOf(j_data) == data && s.bytesOf(j_key) == key,
          std::string(native) + " changed an input array");
  Signed out;
  out.made = result != nullptr;
  require(s.vm.objectsMadeByNative() == madeBefore + (out.made ? 1U : 0U),
          std::string(native) + " made a Java object besides its result");
  if (out.made) {
    require(s.vm.isByteArray(result),
            std::string(native) + " returned something that is no byte[]");
    out.signature = s.bytesOf(result);
  }
  return out;
}

struct VerifyTarget {
  const char* native;
  VerifyNative verify;
  const char* keyCheck;
  KeyCheckNative check;
  const std::vector<std::uint8_t>& (*fixedPublic)();
  EVP_PKEY* (*fixedPrivate)();
  // Whether OpenSSL, with the target's own rules, takes the key.
  bool (*referenceTakes)(const Pkey&);
  const char* rejectsTaken;    // the library rejects what OpenSSL takes
  const char* acceptsRefused;  // the library accepts what OpenSSL does not take
  // The native's lines; null where it writes none.
  const ExpectedLogLine* nullInput;
  const ExpectedLogLine* noResultSlot;
  const ExpectedLogLine* initFailed;
  const ExpectedLogLine* verifyFailed;
  // The null key also goes without a holder: the null input is the one told.
  bool nullKeyWithoutHolder;
  // The native takes the data's SHA-256 digest (the provider's), not the data.
  bool overDigest;
};

inline std::vector<LogLine> linesOf(const ExpectedLogLine* line) {
  return line != nullptr ? std::vector<LogLine>{logged(*line)} : std::vector<LogLine>{};
}

inline std::vector<std::uint8_t> editSignature(std::vector<std::uint8_t> signature, Reader& in) {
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

struct VerifyCase {
  std::vector<std::uint8_t> key, data, signature;
  bool untouchedSignature = false;  // a fresh signature by the fixed key, unedited
};

// mode 0: u16 key length, key, u16 data length, data, signature (the rest)
// mode 1: the fixed key; u8 data length, data, signature
// mode 2: the fixed key; u8 data length, data, then an edit of a fresh valid
//         signature of that data (none, flip a byte, cut, extend)
// mode 3: u16 key length, key, u8 data length, data; a fresh signature by the
//         fixed key, so a mutated key meets a signature that holds for the
//         original
inline VerifyCase splitVerifyCase(const VerifyTarget& t, std::uint8_t mode, Reader& in) {
  VerifyCase c;
  switch (mode) {
    case 0:
      c.key = in.take(in.u16());
      c.data = in.take(in.u16());
      c.signature = in.rest();
      break;
    case 1:
      c.key = t.fixedPublic();
      c.data = in.take(in.u8());
      c.signature = in.rest();
      break;
    case 2: {
      c.key = t.fixedPublic();
      c.data = in.take(in.u8());
      const std::vector<std::uint8_t> fresh = signSha256(t.fixedPrivate(), c.data);
      c.signature = editSignature(fresh, in);
      c.untouchedSignature = c.signature == fresh;
      break;
    }
    default:
      c.key = in.take(in.u16());
      c.data = in.take(in.u8());
      c.signature = signSha256(t.fixedPrivate(), c.data);
      c.untouchedSignature = c.key == t.fixedPublic();
      break;
  }
  return c;
}

// The null and empty-holder paths: false, the target's one line (if any), no
// JNI call on a null reference, only GetArrayLength on an empty holder,
// nothing made.
inline void verifyNullCase(const VerifyTarget& t, Session& s, std::uint8_t which,
                           const VerifyCase& c) {
  const std::string native = t.native;
  jbyteArray data = s.bytes(c.data);
  jbyteArray signature = s.bytes(c.signature);
  jbyteArray key = s.bytes(c.key);
  jbooleanArray rst = s.vm.newBooleanArray({JNI_TRUE});
  const ExpectedLogLine* line = t.nullInput;
  switch (which % 5) {
    case 0:
      data = nullptr;
      break;
    case 1:
      signature = nullptr;
      break;
    case 2:
      key = nullptr;
      if (t.nullKeyWithoutHolder) rst = nullptr;
      break;
    case 3:
      rst = nullptr;
      line = t.noResultSlot;
      break;
    default:
      rst = s.vm.newBooleanArray({});
      line = t.noResultSlot;
      break;
  }
  const jboolean result = t.verify(s.env(), nullptr, data, signature, key, rst);
  require(result == JNI_FALSE, native + " returned true on a null or empty argument");
  const bool emptyHolder = which % 5 == 4;
  require(s.vm.count(Fn::GetArrayLength) == (emptyHolder ? 1U : 0U) &&
              s.vm.count(Fn::SetBooleanArrayRegion) == 0 && s.vm.count(Fn::GetByteArrayRegion) == 0,
          native + " made JNI calls on a path that returns at once");
  requireCleanCall(s, t.native, {Fn::ExceptionCheck, Fn::GetArrayLength});
  requireLines(s, t.native, linesOf(line));
  if (rst != nullptr && !emptyHolder) {
    require(s.vm.booleans(rst) == std::vector<jboolean>{JNI_TRUE},
            native + " wrote j_rst on a null argument");
  }
}

// One input: the first byte picks the mode and the result holder (its length
// and fill, or a null path), the rest is split by the mode. Every outcome is
// held to the native's contract (result, both writes of j_rst[0], its lines),
// the key's acceptance to the target's reference and the verdict to OpenSSL's
// own EVP verification over the same bytes.
inline int runVerify(const VerifyTarget& t, const std::uint8_t* bytes, std::size_t size) {
  const std::string native = t.native;
  Session& s = fresh();
  Reader in(bytes, size);
  const std::uint8_t flags = in.u8();
  const std::uint8_t mode = flags & 3;
  const std::size_t holderLength = 1U + ((flags >> 2) & 3U);
  const jboolean fill = ((flags >> 4) & 1) != 0 ? JNI_TRUE : JNI_FALSE;
  const bool nullPath = flags >> 5 == 7;
  const std::uint8_t which = nullPath ? in.u8() : 0;
  const VerifyCase c = splitVerifyCase(t, mode, in);
  if (nullPath) {
    verifyNullCase(t, s, which, c);
    return 0;
  }

  const jboolean accepted = keyAccepted(s, t.keyCheck, t.check, c.key) ? JNI_TRUE : JNI_FALSE;
  const Pkey reference = publicKeyOf(c.key);
  const bool taken = t.referenceTakes(reference);
  require((accepted == JNI_TRUE) == taken, taken ? t.rejectsTaken : t.acceptsRefused);
  const bool holds = taken && verifiesSha256(reference.get(), c.data, c.signature);
  require(!c.untouchedSignature || holds, "a fresh signature by the fixed key does not hold");

  const std::vector<std::uint8_t> input = t.overDigest ? sha256(c.data) : c.data;
  jbyteArray j_data = s.bytes(input);
  jbyteArray j_signature = s.bytes(c.signature);
  jbyteArray j_key = s.bytes(c.key);
  const std::vector<jboolean> before(holderLength, fill);
  jbooleanArray j_rst = s.vm.newBooleanArray(before);
  const jboolean result = t.verify(s.env(), nullptr, j_data, j_signature, j_key, j_rst);

  require(result == JNI_TRUE || result == JNI_FALSE, native + " returned neither true nor false");
  std::size_t writes = 0;
  for (const fakejni::Call& call : s.vm.trace()) {
    if (call.fn == Fn::SetBooleanArrayRegion) {
      ++writes;
      require(call.handle == j_rst && call.start == 0 && call.len == 1,
              native + " wrote more of j_rst than element 0");
    }
  }
  requireCleanCall(
      s, t.native,
      {Fn::ExceptionCheck, Fn::GetArrayLength, Fn::GetByteArrayRegion, Fn::SetBooleanArrayRegion});
  const ExpectedLogLine* line = nullptr;
  if (accepted != JNI_TRUE) {
    line = t.initFailed;
  } else if (result != JNI_TRUE) {
    line = t.verifyFailed;
  }
  requireLines(s, t.native, linesOf(line));
  require(s.vm.objectsMadeByNative() == 0, native + " made a Java object");
  require(s.bytesOf(j_data) == input && s.bytesOf(j_signature) == c.signature &&
              s.bytesOf(j_key) == c.key,
          native + " changed an input array");
  const std::vector<jboolean> after = s.vm.booleans(j_rst);
  require(std::vector<jboolean>(after.begin() + 1, after.end()) ==
              std::vector<jboolean>(before.begin() + 1, before.end()),
          native + " wrote j_rst beyond element 0");
  const jboolean verdict = after[0];
  require(verdict == JNI_TRUE || verdict == JNI_FALSE,
          "j_rst[0] holds neither true nor false: " + std::to_string(verdict));

  if (accepted != JNI_TRUE) {
    require(result == JNI_FALSE, native + " returned true for a rejected key");
    require(writes == 1,
            "j_rst[0] written " + std::to_string(writes) + " times for a rejected key, not once");
    require(verdict == JNI_FALSE, "j_rst[0] is true for a rejected key");
    return 0;
  }
  require(writes == 2,
          "j_rst[0] written " + std::to_string(writes) + " times for an accepted key, not twice");
  if (result == JNI_TRUE) {
    require((verdict == JNI_TRUE) == holds,
            holds ? "a signature that OpenSSL verifies was judged false"
                  : "a signature that OpenSSL rejects was judged true");
  } else {
    require(verdict == JNI_FALSE, "j_rst[0] is true after a verification that failed");
    require(!holds, "the library could not verify a signature that OpenSSL verifies");
  }
  return 0;
}

}  // namespace fuzz
