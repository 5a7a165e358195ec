// VSHex.bin2hex on any byte[]: the text must be the lower-case hex of the
// bytes, two digits per byte, and hex2bin must turn it, and its upper-case
// form, back into the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

using fuzz::Fn;

std::u16string referenceHex(const std::uint8_t* data, std::size_t size) {
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  std::u16string out;
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 0x0f]);
  }
  return out;
}

std::u16string upperCase(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'a' && c <= u'f') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return text;
}

void requireDecodesBack(fuzz::Session& s, const std::u16string& text,
                        const std::vector<std::uint8_t>& bytes, const char* form) {
  jbyteArray back = Java_com_quenvar_trovelis_common_veilsmith_VSHex_hex2bin(s.env(), nullptr,
                                                                             s.vm.newString(text));
  fuzz::requireCleanCall(s, "hex2bin",
                         {Fn::ExceptionCheck, Fn::GetStringLength, Fn::GetStringUTFLength,
                          Fn::GetStringUTFRegion, Fn::NewByteArray, Fn::SetByteArrayRegion});
  fuzz::requireLines(s, "hex2bin", {});
  fuzz::require(back != nullptr, std::string("hex2bin rejected bin2hex's text in ") + form);
  fuzz::require(s.bytesOf(back) == bytes,
                std::string("hex2bin of bin2hex's text in ") + form + " is not the input");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Session& s = fuzz::fresh();
  const std::vector<std::uint8_t> bytes(data, data + size);
  jbyteArray j_bin = s.bytes(bytes);

  jstring text = Java_com_quenvar_trovelis_common_veilsmith_VSHex_bin2hex(s.env(), nullptr, j_bin);
  fuzz::require(s.vm.count(Fn::NewStringUTF) == 1, "bin2hex did not make exactly one String");
  fuzz::requireCleanCall(
      s, "bin2hex",
      {Fn::ExceptionCheck, Fn::GetArrayLength, Fn::GetByteArrayRegion, Fn::NewStringUTF});
  fuzz::requireLines(s, "bin2hex", {});
  fuzz::require(text != nullptr && s.vm.isString(text), "bin2hex gave no String");
  fuzz::require(s.vm.objectsMadeByNative() == 1, "bin2hex made more than its result");
  fuzz::require(s.bytesOf(j_bin) == bytes, "bin2hex changed its argument");
  const std::u16string expected = referenceHex(data, size);
  fuzz::require(s.vm.chars(text) == expected, "bin2hex's text is not the lower-case hex");

  requireDecodesBack(s, expected, bytes, "lower case");
  requireDecodesBack(s, upperCase(expected), bytes, "upper case");
  return 0;
}
