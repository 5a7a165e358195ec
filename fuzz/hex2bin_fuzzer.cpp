// VSHex.hex2bin on any Java String. The first byte picks how the rest becomes
// UTF-16 text, so that lone surrogates, U+0000 and other non-ASCII characters
// reach the native as often as hex digits do. An accepted text must decode to
// what the reference decoder below makes of it, and bin2hex of the result must
// give the text back in lower case; a rejected text must be one the reference
// rejects. With the first byte's top bit set the VM cannot allocate the result
// array: null, with the OutOfMemoryError left pending for the caller.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

using fuzz::Fn;

// Lenient UTF-8: what decodes (overlong forms and encoded surrogates
// included) gives its code point, 4-byte forms a surrogate pair; any other
// byte stands for itself as Latin-1.
std::u16string lenientUtf8(const std::uint8_t* p, std::size_t n) {
  std::u16string out;
  const auto cont = [&](std::size_t i) { return i < n && (p[i] & 0xC0) == 0x80; };
  std::size_t i = 0;
  while (i < n) {
    const unsigned b = p[i];
    if ((b & 0xE0) == 0xC0 && cont(i + 1)) {
      out.push_back(static_cast<char16_t>((b & 0x1FU) << 6 | (p[i + 1] & 0x3FU)));
      i += 2;
    } else if ((b & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
      out.push_back(
          static_cast<char16_t>((b & 0x0FU) << 12 | (p[i + 1] & 0x3FU) << 6 | (p[i + 2] & 0x3FU)));
      i += 3;
    } else if ((b & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      const unsigned cp = ((b & 0x07U) << 18 | (p[i + 1] & 0x3FU) << 12 | (p[i + 2] & 0x3FU) << 6 |
                           (p[i + 3] & 0x3FU)) %
                          0x100000U;
      out.push_back(static_cast<char16_t>(0xD800U + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00U + (cp & 0x3FFU)));
      i += 4;
    } else {
      out.push_back(static_cast<char16_t>(b));
      i += 1;
    }
  }
  return out;
}

// Two bytes per UTF-16 unit, little end first; an odd last byte is a unit of
// its own.
std::u16string utf16Units(const std::uint8_t* p, std::size_t n) {
  std::u16string out;
  for (std::size_t i = 0; i < n; i += 2) {
    const unsigned high = i + 1 < n ? p[i + 1] : 0U;
    out.push_back(static_cast<char16_t>(high << 8 | p[i]));
  }
  return out;
}

// Mostly hex digits of both cases, with the characters that a careless decoder
// might take for digits or for the end of the text mixed in.
std::u16string alphabet(const std::uint8_t* p, std::size_t n) {
  static constexpr char16_t kChars[32] = {
      u'0',
      u'1',
      u'2',
      u'3',
      u'4',
      u'5',
      u'6',
      u'7',
      u'8',
      u'9',
      u'a',
      u'b',
      u'c',
      u'd',
      u'e',
      u'f',
      u'A',
      u'B',
      u'C',
      u'D',
      u'E',
      u'F',
      u'g',
      u'G',
      u'\u0000',
      u' ',
      u'x',
      u'\u00e9',
      char16_t{0xD800},
      char16_t{0xDC00},
      u'\uFF10',
      u'\u0660',
  };
  std::u16string out;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(kChars[p[i] % 32]);
  }
  return out;
}

int digit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Two ASCII hex digits of either case per byte, nothing else.
std::optional<std::vector<std::uint8_t>> referenceDecode(const std::u16string& text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]);
    const int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return out;
}

std::u16string lowerCase(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'F') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return text;
}

std::u16string toText(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return u"";
  switch ((data[0] & 0x7f) % 3) {
    case 0:
      return utf16Units(data + 1, size - 1);
    case 1:
      return lenientUtf8(data + 1, size - 1);
    default:
      return alphabet(data + 1, size - 1);
  }
}

void requireOutOfMemoryPassedOn(fuzz::Session& s, const std::u16string& text, bool accepted) {
  s.vm.plan({fakejni::Fault::at(Fn::NewByteArray, 0, fakejni::Action::NullWithException)});
  jbyteArray bin = Java_com_quenvar_trovelis_common_veilsmith_VSHex_hex2bin(s.env(), nullptr,
                                                                            s.vm.newString(text));
  fuzz::require(bin == nullptr, "hex2bin returned an array that the VM could not allocate");
  fuzz::require(s.vm.faultsFired() == (accepted ? 1U : 0U),
                accepted ? "hex2bin made no array for an accepted text"
                         : "hex2bin tried to make an array for a rejected text");
  fuzz::require(s.vm.pending() == accepted,
                accepted ? "hex2bin did not leave the OutOfMemoryError pending"
                         : "hex2bin left an exception pending for a rejected text");
  fuzz::require(s.vm.count(Fn::SetByteArrayRegion) == 0,
                "hex2bin filled an array that was never made");
  fuzz::require(s.vm.objectsMadeByNative() == 0, "hex2bin made an object");
  fuzz::requireLines(s, "hex2bin", {});
  s.vm.clearPending();
  fuzz::requireCleanCall(s, "hex2bin",
                         {Fn::ExceptionCheck, Fn::GetStringLength, Fn::GetStringUTFLength,
                          Fn::GetStringUTFRegion, Fn::NewByteArray});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Session& s = fuzz::fresh();
  const std::u16string text = toText(data, size);
  const std::optional<std::vector<std::uint8_t>> expected = referenceDecode(text);
  if (size > 0 && (data[0] & 0x80) != 0) {
    requireOutOfMemoryPassedOn(s, text, expected.has_value());
    return 0;
  }

  jstring j_hex = s.vm.newString(text);
  jbyteArray bin =
      Java_com_quenvar_trovelis_common_veilsmith_VSHex_hex2bin(s.env(), nullptr, j_hex);
  fuzz::requireCleanCall(s, "hex2bin",
                         {Fn::ExceptionCheck, Fn::GetStringLength, Fn::GetStringUTFLength,
                          Fn::GetStringUTFRegion, Fn::NewByteArray, Fn::SetByteArrayRegion});
  fuzz::requireLines(s, "hex2bin", {});
  fuzz::require(s.vm.chars(j_hex) == text, "hex2bin changed its argument");
  if (!expected) {
    fuzz::require(bin == nullptr, "hex2bin accepted a text that is not hex");
    fuzz::require(s.vm.objectsMadeByNative() == 0, "hex2bin made an object it did not return");
    return 0;
  }
  fuzz::require(bin != nullptr, "hex2bin rejected a hex text");
  fuzz::require(s.vm.isByteArray(bin), "hex2bin returned something that is no byte[]");
  fuzz::require(s.vm.objectsMadeByNative() == 1, "hex2bin made more than its result");
  const std::vector<std::uint8_t> got = s.bytesOf(bin);
  fuzz::require(got == *expected,
                "hex2bin decoded to " + fuzz::hex(got) + ", not " + fuzz::hex(*expected));

  jstring back = Java_com_quenvar_trovelis_common_veilsmith_VSHex_bin2hex(s.env(), nullptr, bin);
  fuzz::requireCleanCall(
      s, "bin2hex",
      {Fn::ExceptionCheck, Fn::GetArrayLength, Fn::GetByteArrayRegion, Fn::NewStringUTF});
  fuzz::requireLines(s, "bin2hex", {});
  fuzz::require(back != nullptr && s.vm.isString(back), "bin2hex of decoded bytes gave no String");
  fuzz::require(s.vm.chars(back) == lowerCase(text),
                "bin2hex of hex2bin's bytes is not the lower-cased text");
  return 0;
}
