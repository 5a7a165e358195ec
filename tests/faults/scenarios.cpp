#include "scenarios.h"

#include <android/log.h>

#include <utility>

#include "expected_log_lines.h"
#include "natives.h"

namespace faults {

namespace {

using Bytes = std::vector<jbyte>;
using fakecrypto::Script;
using fakejni::FakeVM;

std::string show(jboolean b) { return b == JNI_FALSE ? "false" : "true"; }

std::string show(FakeVM& vm, jbyteArray a) {
  if (a == nullptr) {
    return "null";
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "byte[";
  for (jbyte b : vm.bytes(a)) {
    const auto u = static_cast<unsigned char>(b);
    out.push_back(kDigits[u >> 4U]);
    out.push_back(kDigits[u & 0xFU]);
  }
  return out + "]";
}

std::string show(FakeVM& vm, jstring s) {
  return s == nullptr ? "null" : "String(" + fakejni::modifiedUtf8(vm.chars(s)) + ")";
}

bool isNull(unsigned mask, unsigned position) { return (mask >> position & 1U) != 0; }

jbyteArray arg(FakeVM& vm, unsigned mask, unsigned position, const Bytes& content) {
  return isNull(mask, position) ? nullptr : vm.newByteArray(content);
}

using Tweak = std::function<void(Script&)>;

Scenario dsaVerify(std::string path, Tweak tweak, const Bytes& data, const Bytes& signature,
                   const Bytes& key, const std::vector<jboolean>& rst) {
  return {"dsaVerifyNative", std::move(path), std::move(tweak), [=](FakeVM& vm, unsigned m) {
            jbyteArray d = arg(vm, m, 0, data);
            jbyteArray s = arg(vm, m, 1, signature);
            jbyteArray k = arg(vm, m, 2, key);
            jbooleanArray r = isNull(m, 3) ? nullptr : vm.newBooleanArray(rst);
            return show(Java_com_quenvar_trovelis_common_veilsmith_VSDSA_dsaVerifyNative(
                vm.env(), nullptr, d, s, k, r));
          }};
}

// The provider's four natives over a digest, two of each shape.
using VerifyDigestNative = jboolean (*)(JNIEnv*, jclass, jbyteArray, jbyteArray, jbyteArray,
                                        jbooleanArray);
using SignDigestNative = jbyteArray (*)(JNIEnv*, jclass, jbyteArray, jbyteArray);

Scenario verifyDigest(std::string native, VerifyDigestNative fn, std::string path, Tweak tweak,
                      const Bytes& digest, const Bytes& signature, const Bytes& key,
                      const std::vector<jboolean>& rst) {
  return {std::move(native), std::move(path), std::move(tweak), [=](FakeVM& vm, unsigned m) {
            jbyteArray d = arg(vm, m, 0, digest);
            jbyteArray s = arg(vm, m, 1, signature);
            jbyteArray k = arg(vm, m, 2, key);
            jbooleanArray r = isNull(m, 3) ? nullptr : vm.newBooleanArray(rst);
            return show(fn(vm.env(), nullptr, d, s, k, r));
          }};
}

Scenario signDigest(std::string native, SignDigestNative fn, std::string path, Tweak tweak,
                    const Bytes& digest, const Bytes& key) {
  return {std::move(native), std::move(path), std::move(tweak), [=](FakeVM& vm, unsigned m) {
            jbyteArray d = arg(vm, m, 0, digest);
            jbyteArray k = arg(vm, m, 1, key);
            return show(vm, fn(vm.env(), nullptr, d, k));
          }};
}

Scenario ecdsaSign(std::string path, Tweak tweak, const Bytes& data, const Bytes& key) {
  return {"ecdsaSignNative", std::move(path), std::move(tweak), [=](FakeVM& vm, unsigned m) {
            jbyteArray d = arg(vm, m, 0, data);
            jbyteArray k = arg(vm, m, 1, key);
            return show(vm, Java_com_quenvar_trovelis_common_veilsmith_VSECC_ecdsaSignNative(
                                vm.env(), nullptr, d, k));
          }};
}

using BoolNative = jboolean (*)(JNIEnv*, jclass, jbyteArray);
using StringNative = jstring (*)(JNIEnv*, jclass, jbyteArray);

Scenario boolOfBytes(std::string native, BoolNative fn, std::string path, Tweak tweak,
                     const Bytes& bytes) {
  return {std::move(native), std::move(path), std::move(tweak), [=](FakeVM& vm, unsigned m) {
            return show(fn(vm.env(), nullptr, arg(vm, m, 0, bytes)));
          }};
}

Scenario stringOfBytes(std::string native, StringNative fn, std::string path, Tweak tweak,
                       const Bytes& bytes) {
  return {std::move(native), std::move(path), std::move(tweak), [=](FakeVM& vm, unsigned m) {
            return show(vm, fn(vm.env(), nullptr, arg(vm, m, 0, bytes)));
          }};
}

Scenario hex2bin(std::string path, Tweak tweak, const std::u16string& text) {
  return {"hex2bin", std::move(path), std::move(tweak), [=](FakeVM& vm, unsigned m) {
            jstring s = isNull(m, 0) ? nullptr : vm.newString(text);
            return show(
                vm, Java_com_quenvar_trovelis_common_veilsmith_VSHex_hex2bin(vm.env(), nullptr, s));
          }};
}

Scenario servedCurves(std::string path, Tweak tweak) {
  return {"servedCurves", std::move(path), std::move(tweak), [](FakeVM& vm, unsigned /*m*/) {
            // The report holds one line per path: the list's line breaks are shown escaped.
            std::string shown =
                show(vm, Java_com_quenvar_trovelis_provider_NativeSignatures_servedCurves(vm.env(),
                                                                                          nullptr));
            for (std::size_t at = shown.find('\n'); at != std::string::npos;
                 at = shown.find('\n', at + 2)) {
              shown.replace(at, 1, "\\n");
            }
            return shown;
          }};
}

constexpr BoolNative kIsValidPKCS8 =
    Java_com_quenvar_trovelis_common_veilsmith_VSECCPrivateKey_isValidPKCS8Bytes;
constexpr BoolNative kIsValidX509 =
    Java_com_quenvar_trovelis_common_veilsmith_VSDSAPublicKey_isValidX509Bytes;
constexpr StringNative kPublicType =
    Java_com_quenvar_trovelis_common_veilsmith_VSAsymKeyFactory_getPublicKeyType;
constexpr StringNative kPrivateType =
    Java_com_quenvar_trovelis_common_veilsmith_VSAsymKeyFactory_getPrivateKeyType;
constexpr StringNative kBin2Hex = Java_com_quenvar_trovelis_common_veilsmith_VSHex_bin2hex;
constexpr BoolNative kIsValidECPKCS8 =
    Java_com_quenvar_trovelis_provider_NativeSignatures_isValidECPKCS8Bytes;
constexpr BoolNative kIsValidECX509 =
    Java_com_quenvar_trovelis_provider_NativeSignatures_isValidECX509Bytes;
constexpr BoolNative kIsValidDSAPKCS8 =
    Java_com_quenvar_trovelis_provider_NativeSignatures_isValidDSAPKCS8Bytes;
constexpr BoolNative kIsValidDSAX509 =
    Java_com_quenvar_trovelis_provider_NativeSignatures_isValidDSAX509Bytes;
constexpr SignDigestNative kEcdsaSignDigest =
    Java_com_quenvar_trovelis_provider_NativeSignatures_ecdsaSignDigest;
constexpr VerifyDigestNative kEcdsaVerifyDigest =
    Java_com_quenvar_trovelis_provider_NativeSignatures_ecdsaVerifyDigest;
constexpr SignDigestNative kDsaSignDigest =
    Java_com_quenvar_trovelis_provider_NativeSignatures_dsaSignDigest;
constexpr VerifyDigestNative kDsaVerifyDigest =
    Java_com_quenvar_trovelis_provider_NativeSignatures_dsaVerifyDigest;

const Tweak kDefault = [](Script&) {};

std::vector<Scenario> makeScenarios() {
  const Bytes data{1, 2, 3};
  const Bytes sig{4, 5, 6, 7};
  const Bytes key{0x30, 0x05, 0x02, 0x01, 0x09};
  const Bytes digest(32, 0x2d);
  return {
      dsaVerify("verified, signature holds", kDefault, data, sig, key, {JNI_FALSE}),
      dsaVerify("verified, signature does not hold", [](Script& s) { s.verifyHolds = false; }, data,
                sig, key, {JNI_TRUE}),
      dsaVerify("verify false",
                [](Script& s) {
                  s.verifyResult = false;
                  s.verifyHolds = false;
                },
                data, sig, key, {JNI_TRUE}),
      dsaVerify("init false", [](Script& s) { s.dsaInit = false; }, data, sig, key,
                {JNI_TRUE, JNI_TRUE, JNI_TRUE}),
      dsaVerify("rst of length 0", kDefault, data, sig, key, {}),
      dsaVerify("empty data and signature", kDefault, {}, {}, key, {JNI_FALSE}),

      ecdsaSign("signed", kDefault, data, key),
      ecdsaSign(
          "init false", [](Script& s) { s.eccInit = false; }, data, key),
      ecdsaSign(
          "sign false", [](Script& s) { s.signResult = false; }, data, key),
      ecdsaSign(
          "sign true, empty signature", [](Script& s) { s.signature.clear(); }, data, key),
      ecdsaSign("empty data and key", kDefault, {}, {}),

      boolOfBytes("isValidPKCS8Bytes", kIsValidPKCS8, "accepted", kDefault, key),
      boolOfBytes(
          "isValidPKCS8Bytes", kIsValidPKCS8, "rejected", [](Script& s) { s.eccInit = false; },
          key),
      boolOfBytes("isValidPKCS8Bytes", kIsValidPKCS8, "empty", kDefault, {}),
      boolOfBytes("isValidX509Bytes", kIsValidX509, "accepted", kDefault, key),
      boolOfBytes(
          "isValidX509Bytes", kIsValidX509, "rejected", [](Script& s) { s.dsaInit = false; }, key),
      boolOfBytes("isValidX509Bytes", kIsValidX509, "empty", kDefault, {}),

      stringOfBytes(
          "getPublicKeyType", kPublicType, "DSA code", [](Script& s) { s.type = 116; }, key),
      stringOfBytes(
          "getPublicKeyType", kPublicType, "EC code, not recognised",
          [](Script& s) { s.type = 408; }, key),
      stringOfBytes(
          "getPublicKeyType", kPublicType, "init false",
          [](Script& s) { s.asymInitPublic = false; }, key),
      stringOfBytes("getPublicKeyType", kPublicType, "empty, other code",
                    [](Script& s) { s.type = 6; }, {}),
      stringOfBytes(
          "getPrivateKeyType", kPrivateType, "EC code", [](Script& s) { s.type = 408; }, key),
      stringOfBytes(
          "getPrivateKeyType", kPrivateType, "DSA code, not recognised",
          [](Script& s) { s.type = 116; }, key),
      stringOfBytes(
          "getPrivateKeyType", kPrivateType, "init false",
          [](Script& s) { s.asymInitPrivate = false; }, key),

      stringOfBytes("bin2hex", kBin2Hex, "bytes", kDefault, {0x01, -0x55}),
      stringOfBytes("bin2hex", kBin2Hex, "empty input", kDefault, {}),
      stringOfBytes(
          "bin2hex", kBin2Hex, "library leaves nothing",
          [](Script& s) { s.hexText = std::vector<char>{}; }, data),
      stringOfBytes(
          "bin2hex", kBin2Hex, "unterminated text",
          [](Script& s) {
            s.hexText = std::vector<char>{'a', 'b'};
          },
          data),

      hex2bin("hex", kDefault, u"0a1b"),
      hex2bin("rejected", kDefault, u"zz"),
      hex2bin("true, empty", kDefault, u""),
      hex2bin(
          "non-ASCII, scripted bytes",
          [](Script& s) {
            s.hex2binResult = true;
            s.hex2binBytes = std::vector<unsigned char>{1, 2, 3};
          },
          u"\u00e9\U0001F600"),

      verifyDigest("ecdsaVerifyDigest", kEcdsaVerifyDigest, "verified, signature holds", kDefault,
                   digest, sig, key, {JNI_FALSE}),
      verifyDigest("ecdsaVerifyDigest", kEcdsaVerifyDigest, "verified, signature does not hold",
                   [](Script& s) { s.eccVerifyHolds = false; }, digest, sig, key, {JNI_TRUE}),
      verifyDigest("ecdsaVerifyDigest", kEcdsaVerifyDigest, "verify false, flag left set",
                   [](Script& s) { s.eccVerifyResult = false; }, digest, sig, key, {JNI_TRUE}),
      verifyDigest("ecdsaVerifyDigest", kEcdsaVerifyDigest, "init false",
                   [](Script& s) { s.ecPubInit = false; }, digest, sig, key,
                   {JNI_TRUE, JNI_TRUE, JNI_TRUE}),
      verifyDigest("ecdsaVerifyDigest", kEcdsaVerifyDigest, "rst of length 0", kDefault, digest,
                   sig, key, {}),
      verifyDigest("ecdsaVerifyDigest", kEcdsaVerifyDigest, "empty digest and signature", kDefault,
                   {}, {}, key, {JNI_FALSE}),

      verifyDigest("dsaVerifyDigest", kDsaVerifyDigest, "verified, signature holds", kDefault,
                   digest, sig, key, {JNI_FALSE}),
      verifyDigest("dsaVerifyDigest", kDsaVerifyDigest, "verified, signature does not hold",
                   [](Script& s) { s.verifyHolds = false; }, digest, sig, key, {JNI_TRUE}),
      verifyDigest("dsaVerifyDigest", kDsaVerifyDigest, "verify false, flag left set",
                   [](Script& s) { s.verifyResult = false; }, digest, sig, key, {JNI_TRUE}),
      verifyDigest("dsaVerifyDigest", kDsaVerifyDigest, "init false",
                   [](Script& s) { s.dsaInit = false; }, digest, sig, key,
                   {JNI_TRUE, JNI_TRUE, JNI_TRUE}),
      verifyDigest("dsaVerifyDigest", kDsaVerifyDigest, "rst of length 0", kDefault, digest, sig,
                   key, {}),
      verifyDigest("dsaVerifyDigest", kDsaVerifyDigest, "empty digest and signature", kDefault, {},
                   {}, key, {JNI_FALSE}),

      signDigest("dsaSignDigest", kDsaSignDigest, "signed", kDefault, digest, key),
      signDigest(
          "dsaSignDigest", kDsaSignDigest, "init false", [](Script& s) { s.dsaPrivInit = false; },
          digest, key),
      signDigest(
          "dsaSignDigest", kDsaSignDigest, "sign false", [](Script& s) { s.dsaSignResult = false; },
          digest, key),
      signDigest(
          "dsaSignDigest", kDsaSignDigest, "sign true, empty signature",
          [](Script& s) { s.dsaSignature.clear(); }, digest, key),
      signDigest("dsaSignDigest", kDsaSignDigest, "empty digest and key", kDefault, {}, {}),

      signDigest("ecdsaSignDigest", kEcdsaSignDigest, "signed", kDefault, digest, key),
      signDigest(
          "ecdsaSignDigest", kEcdsaSignDigest, "init false", [](Script& s) { s.eccInit = false; },
          digest, key),
      signDigest(
          "ecdsaSignDigest", kEcdsaSignDigest, "sign false",
          [](Script& s) { s.signResult = false; }, digest, key),
      signDigest(
          "ecdsaSignDigest", kEcdsaSignDigest, "sign true, empty signature",
          [](Script& s) { s.signature.clear(); }, digest, key),
      signDigest("ecdsaSignDigest", kEcdsaSignDigest, "empty digest and key", kDefault, {}, {}),

      boolOfBytes("isValidECPKCS8Bytes", kIsValidECPKCS8, "accepted", kDefault, key),
      boolOfBytes(
          "isValidECPKCS8Bytes", kIsValidECPKCS8, "rejected", [](Script& s) { s.eccInit = false; },
          key),
      boolOfBytes("isValidECPKCS8Bytes", kIsValidECPKCS8, "empty", kDefault, {}),
      boolOfBytes("isValidDSAX509Bytes", kIsValidDSAX509, "accepted", kDefault, key),
      boolOfBytes(
          "isValidDSAX509Bytes", kIsValidDSAX509, "rejected", [](Script& s) { s.dsaInit = false; },
          key),
      boolOfBytes("isValidDSAX509Bytes", kIsValidDSAX509, "empty", kDefault, {}),
      boolOfBytes("isValidECX509Bytes", kIsValidECX509, "accepted", kDefault, key),
      boolOfBytes(
          "isValidECX509Bytes", kIsValidECX509, "rejected", [](Script& s) { s.ecPubInit = false; },
          key),
      boolOfBytes("isValidECX509Bytes", kIsValidECX509, "empty", kDefault, {}),
      boolOfBytes("isValidDSAPKCS8Bytes", kIsValidDSAPKCS8, "accepted", kDefault, key),
      boolOfBytes(
          "isValidDSAPKCS8Bytes", kIsValidDSAPKCS8, "rejected",
          [](Script& s) { s.dsaPrivInit = false; }, key),
      boolOfBytes("isValidDSAPKCS8Bytes", kIsValidDSAPKCS8, "empty", kDefault, {}),

      servedCurves("two curves", kDefault),
      servedCurves("one curve without a NIST name",
                   [](Script& s) {
                     s.servedCurves = {{"curveB", nullptr, "1.2.3.5.6", 521}};
                   }),
      servedCurves("no curve", [](Script& s) { s.servedCurves.clear(); }),
  };
}

Logged logged(const ExpectedLogLine& line) { return Logged{line.priority, line.tag, line.text, 0}; }

NullOutcome silentFalse(unsigned /*mask*/) { return {{}, "false"}; }
NullOutcome silentNull(unsigned /*mask*/) { return {{}, "null"}; }

}  // namespace

const std::vector<NativeInfo>& natives() {
  static const std::vector<NativeInfo> all = {
      {"dsaVerifyNative",
       {"j_data", "j_signature", "j_publicKeyX509Bytes", "j_rst"},
       [](unsigned m) {
         // The three inputs are tested first; j_rst only when they are all there.
         const ExpectedLogLine& line = (m & 7U) != 0 ? expected_log::dsaVerifyNative::nullInput
                                                     : expected_log::dsaVerifyNative::noResultSlot;
         return NullOutcome{{logged(line)}, "false"};
       }},
      {"ecdsaSignNative",
       {"j_data", "j_privateKeyPKCS8Bytes"},
       [](unsigned) {
         return NullOutcome{{logged(expected_log::ecdsaSignNative::nullInput)}, "null"};
       }},
      {"isValidPKCS8Bytes", {"j_bytes"}, silentFalse},
      {"isValidX509Bytes", {"j_bytes"}, silentFalse},
      {"getPublicKeyType",
       {"j_X509Bytes"},
       [](unsigned) {
         return NullOutcome{{logged(expected_log::getPublicKeyType::nullInput)}, "null"};
       }},
      {"getPrivateKeyType",
       {"j_PKCS8Bytes"},
       [](unsigned) {
         return NullOutcome{{logged(expected_log::getPrivateKeyType::nullInput)}, "null"};
       }},
      {"bin2hex", {"j_bin"}, silentNull},
      {"hex2bin", {"j_hex"}, silentNull},
      // The provider's natives write no line on any path.
      {"ecdsaSignDigest", {"j_digest", "j_privateKeyPKCS8Bytes"}, silentNull},
      {"ecdsaVerifyDigest",
       {"j_digest", "j_signature", "j_publicKeyX509Bytes", "j_rst"},
       silentFalse},
      {"dsaSignDigest", {"j_digest", "j_privateKeyPKCS8Bytes"}, silentNull},
      {"dsaVerifyDigest",
       {"j_digest", "j_signature", "j_publicKeyX509Bytes", "j_rst"},
       silentFalse},
      {"isValidECPKCS8Bytes", {"j_bytes"}, silentFalse},
      {"isValidECX509Bytes", {"j_bytes"}, silentFalse},
      {"isValidDSAPKCS8Bytes", {"j_bytes"}, silentFalse},
      {"isValidDSAX509Bytes", {"j_bytes"}, silentFalse},
      {"servedCurves", {}, silentNull},
  };
  return all;
}

const std::vector<Scenario>& scenarios() {
  static const std::vector<Scenario> all = makeScenarios();
  return all;
}

}  // namespace faults
