// The two key validators and the two key type queries on the same bytes. The
// validator and the query of one encoding must agree: isValidPKCS8Bytes
// accepts exactly the PKCS#8 keys that getPrivateKeyType names VSECCPrivate,
// isValidX509Bytes exactly the X.509 keys that getPublicKeyType names
// VSDSAPublic. The queries log one line precisely when the library rejects
// the bytes, which then no validator accepts; the validators never log.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

using fuzz::Fn;

std::u16string utf16(const char* ascii) {
  return {ascii, ascii + std::char_traits<char>::length(ascii)};
}

bool validate(fuzz::Session& s, const std::vector<std::uint8_t>& bytes, bool pkcs8) {
  jbyteArray array = s.bytes(bytes);
  const jboolean valid =
      pkcs8 ? Java_com_quenvar_trovelis_common_veilsmith_VSECCPrivateKey_isValidPKCS8Bytes(
                  s.env(), nullptr, array)
            : Java_com_quenvar_trovelis_common_veilsmith_VSDSAPublicKey_isValidX509Bytes(
                  s.env(), nullptr, array);
  const char* native = pkcs8 ? "isValidPKCS8Bytes" : "isValidX509Bytes";
  fuzz::requireCleanCall(s, native,
                         {Fn::ExceptionCheck, Fn::GetArrayLength, Fn::GetByteArrayRegion});
  fuzz::requireLines(s, native, {});
  fuzz::require(valid == JNI_TRUE || valid == JNI_FALSE,
                std::string(native) + " returned neither true nor false");
  fuzz::require(s.bytesOf(array) == bytes, std::string(native) + " changed its argument");
  return valid == JNI_TRUE;
}

// The name that the query gave, and whether it logged the rejection.
struct TypeAnswer {
  std::u16string name;
  bool rejected;
};

TypeAnswer queryType(fuzz::Session& s, const std::vector<std::uint8_t>& bytes, bool pkcs8) {
  jbyteArray array = s.bytes(bytes);
  const std::size_t madeBefore = s.vm.objectsMadeByNative();
  jstring type =
      pkcs8 ? Java_com_quenvar_trovelis_common_veilsmith_VSAsymKeyFactory_getPrivateKeyType(
                  s.env(), nullptr, array)
            : Java_com_quenvar_trovelis_common_veilsmith_VSAsymKeyFactory_getPublicKeyType(
                  s.env(), nullptr, array);
  const char* native = pkcs8 ? "getPrivateKeyType" : "getPublicKeyType";
  fuzz::requireCleanCall(
      s, native,
      {Fn::ExceptionCheck, Fn::GetArrayLength, Fn::GetByteArrayRegion, Fn::NewStringUTF});
  fuzz::require(type != nullptr && s.vm.isString(type), std::string(native) + " gave no String");
  fuzz::require(s.vm.objectsMadeByNative() == madeBefore + 1,
                std::string(native) + " made more than its result");
  fuzz::require(s.bytesOf(array) == bytes, std::string(native) + " changed its argument");

  const std::vector<LogLine> lines = s.takeLines();
  const ExpectedLogLine& rejectedLine = pkcs8 ? expected_log::getPrivateKeyType::initFailed
                                              : expected_log::getPublicKeyType::initFailed;
  const bool rejected = !lines.empty();
  fuzz::require(lines.empty() || lines == std::vector<LogLine>{fuzz::logged(rejectedLine)},
                std::string(native) + " wrote log lines other than its rejection line");

  TypeAnswer answer{s.vm.chars(type), rejected};
  const std::u16string known = utf16(pkcs8 ? "VSECCPrivate" : "VSDSAPublic");
  fuzz::require(answer.name == known || answer.name == u"VSKeyUnknown",
                std::string(native) + " gave a name outside its vocabulary");
  fuzz::require(!rejected || answer.name == u"VSKeyUnknown",
                std::string(native) + " logged a rejection but named a key type");
  return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Session& s = fuzz::fresh();
  const std::vector<std::uint8_t> bytes(data, data + size);

  const bool validPrivate = validate(s, bytes, true);
  const bool validPublic = validate(s, bytes, false);
  const TypeAnswer privateType = queryType(s, bytes, true);
  const TypeAnswer publicType = queryType(s, bytes, false);

  fuzz::require(validPrivate == (privateType.name == u"VSECCPrivate"),
                validPrivate ? "isValidPKCS8Bytes accepted bytes that getPrivateKeyType does not "
                               "name VSECCPrivate"
                             : "getPrivateKeyType named VSECCPrivate bytes that "
                               "isValidPKCS8Bytes rejects");
  fuzz::require(validPublic == (publicType.name == u"VSDSAPublic"),
                validPublic ? "isValidX509Bytes accepted bytes that getPublicKeyType does not "
                              "name VSDSAPublic"
                            : "getPublicKeyType named VSDSAPublic bytes that isValidX509Bytes "
                              "rejects");
  return 0;
}
