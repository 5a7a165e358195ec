// bin2hex and hex2bin: no log line on any path; bin2hex takes the text the
// library left (refusing an empty or unterminated vector), hex2bin tests the
// library's verdict.
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

using fakecrypto::Op;
using fakejni::Action;
using fakejni::Fault;
using fakejni::Fn;

namespace {

class Hex : public NativeTest {
 protected:
  jstring bin2hex(jbyteArray a) {
    return Java_com_quenvar_trovelis_common_veilsmith_VSHex_bin2hex(env, nullptr, a);
  }
  jbyteArray hex2bin(jstring s) {
    return Java_com_quenvar_trovelis_common_veilsmith_VSHex_hex2bin(env, nullptr, s);
  }
  std::u16string chars(jstring s) const { return vm.chars(s); }
};

TEST_F(Hex, NullArgumentsGiveNullWithNothingElse) {
  vm.throwNew("java/lang/IllegalStateException");
  EXPECT_EQ(bin2hex(nullptr), nullptr);
  EXPECT_EQ(hex2bin(nullptr), nullptr);
  EXPECT_TRUE(vm.trace().empty());
  EXPECT_TRUE(lib.ops().empty());
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(vm.pending());
}

struct TextCase {
  const char* name;
  std::optional<std::vector<char>> left;   // unset: the fake's real hex
  bool result;                             // what bin2hex returns; not looked at
  std::optional<std::u16string> expected;  // unset: null
};

class Bin2HexText : public Hex, public ::testing::WithParamInterface<TextCase> {};

TEST_P(Bin2HexText, JavaGetsTheTextBeforeTheFirstZeroByte) {
  const TextCase& c = GetParam();
  lib.script().hexText = c.left;
  lib.script().bin2hexResult = c.result;
  jbyteArray a = bytes("bin", {0x01, static_cast<jbyte>(0xAB)});
  const jstring s = bin2hex(a);
  if (c.expected) {
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(chars(s), *c.expected);
    const std::string text(c.expected->begin(), c.expected->end());
    EXPECT_EQ(jniCalls(), concat({copyIn("bin", 2), {"EC", "NewStringUTF(" + text + ")"}}));
  } else {
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(jniCalls(), copyIn("bin", 2)) << "no NewStringUTF over a vector without text";
  }
  EXPECT_EQ(lib.ops(), (std::vector<Op>{Op::Bin2Hex}));
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(vm.pending());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Bin2HexText,
    ::testing::Values(
        TextCase{"RealHex", std::nullopt, true, u"01ab"},
        TextCase{"ResultFalseIsIgnored", std::vector<char>{'f', '0', '\0'}, false, u"f0"},
        TextCase{"LoneZeroByte", std::vector<char>{'\0'}, true, u""},
        TextCase{"TextAfterZeroIsCut", std::vector<char>{'a', 'b', '\0', 'c'}, true, u"ab"},
        TextCase{"Empty", std::vector<char>{}, true, std::nullopt},
        TextCase{"Unterminated", std::vector<char>{'a', 'b'}, true, std::nullopt}),
    ByName());

TEST_F(Hex, Bin2HexHandsTheLibraryTheCopy) {
  jbyteArray a = bytes("bin", {0x7F, 0x00});
  ASSERT_NE(bin2hex(a), nullptr);
  const fakecrypto::Call c = lib.only(Op::Bin2Hex);
  EXPECT_EQ(c.ptr, callsOf(Fn::GetByteArrayRegion).at(0).buf);
  EXPECT_EQ(c.len, 2u);
  EXPECT_EQ(c.bytes, (std::vector<unsigned char>{0x7F, 0x00}));
  EXPECT_TRUE(c.outEmptyOnEntry);
}

TEST_F(Hex, Bin2HexOfZeroLengthArray) {
  const jstring s = bin2hex(bytes("bin", {}));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(chars(s), u"");
  EXPECT_EQ(lib.only(Op::Bin2Hex).len, 0u);
  EXPECT_NE(lib.only(Op::Bin2Hex).ptr, nullptr);
}

TEST_F(Hex, Bin2HexAllocationFailure) {
  vm.plan({Fault::at(Fn::NewStringUTF, 0, Action::NullWithException)});
  EXPECT_EQ(bin2hex(bytes("bin", {1})), nullptr);
  EXPECT_EQ(vm.pendingClass(), "java/lang/OutOfMemoryError");
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(Hex, Bin2HexNullStringWithoutExceptionDies) {
  jbyteArray a = bytes("bin", {1});
  vm.plan({Fault::at(Fn::NewStringUTF, 0, Action::NullNoException)});
  EXPECT_DEATH(bin2hex(a), dieOutput(expected_log::any::unexpectedReturn));
}

TEST_F(Hex, Hex2BinNullArrayWithoutExceptionDies) {
  jstring s = string("hex", u"0102");
  vm.plan({Fault::at(Fn::NewByteArray, 0, Action::NullNoException)});
  EXPECT_DEATH(hex2bin(s), dieOutput(expected_log::any::unexpectedReturn));
}

TEST_F(Hex, Bin2HexPendingOnEntryDies) {
  jbyteArray a = bytes("bin", {1});
  vm.throwNew("java/lang/IllegalStateException");
  EXPECT_DEATH(bin2hex(a), dieOutput(expected_log::any::unexpectedException));
}

struct DecodeCase {
  const char* name;
  std::u16string hex;
  std::optional<bool> verdict;  // unset: the fake decodes for real
  std::optional<std::vector<unsigned char>> left;
  std::string textSeen;                                // the library's text, without its zero byte
  std::optional<std::vector<unsigned char>> expected;  // unset: null
};

class Hex2Bin : public Hex, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(Hex2Bin, ResultFollowsTheVerdict) {
  const DecodeCase& c = GetParam();
  lib.script().hex2binResult = c.verdict;
  lib.script().hex2binBytes = c.left;
  jstring s = string("hex", c.hex);
  const jbyteArray out = hex2bin(s);
  const fakecrypto::Call call = lib.only(Op::Hex2Bin);
  EXPECT_EQ(call.text, c.textSeen);
  std::vector<unsigned char> withZero(c.textSeen.begin(), c.textSeen.end());
  withZero.push_back(0);
  EXPECT_EQ(call.bytes, withZero);
  EXPECT_EQ(static_cast<const void*>(call.ptr), callsOf(Fn::GetStringUTFRegion).at(0).buf);
  EXPECT_TRUE(call.outEmptyOnEntry);
  const std::vector<std::string> in{
      "EC", "GetStringLength(hex)", "GetStringUTFLength(hex)",
      "GetStringUTFRegion(hex,0," + std::to_string(c.hex.size()) + ")", "EC"};
  if (c.expected) {
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(toUchars(vm.bytes(out)), *c.expected);
    EXPECT_EQ(jniCalls(), concat({in, copyOut(c.expected->size())}));
  } else {
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(jniCalls(), in);
  }
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(vm.pending());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Hex2Bin,
    ::testing::Values(DecodeCase{"Decodes", u"00ff7A", std::nullopt, std::nullopt, "00ff7A",
                                 std::vector<unsigned char>{0x00, 0xFF, 0x7A}},
                      DecodeCase{"Rejected", u"zz", std::nullopt, std::nullopt, "zz", std::nullopt},
                      DecodeCase{"FalseLeavingBytes", u"00", false, std::vector<unsigned char>{1},
                                 "00", std::nullopt},
                      DecodeCase{"EmptyTrueNoBytes", u"", true, std::vector<unsigned char>{}, "",
                                 std::vector<unsigned char>{}},
                      DecodeCase{"EmptyFalse", u"", false, std::nullopt, "", std::nullopt},
                      DecodeCase{"EAcuteSeenAsModifiedUtf8", u"\u00E9", true,
                                 std::vector<unsigned char>{9}, "\xC3\xA9",
                                 std::vector<unsigned char>{9}},
                      DecodeCase{"NulSeenAsC080", std::u16string(1, u'\0'), false, std::nullopt,
                                 "\xC0\x80", std::nullopt}),
    ByName());

TEST_F(Hex, Hex2BinAllocationFailure) {
  vm.plan({Fault::at(Fn::NewByteArray, 0, Action::NullWithException)});
  EXPECT_EQ(hex2bin(string("hex", u"0102")), nullptr);
  EXPECT_EQ(vm.pendingClass(), "java/lang/OutOfMemoryError");
  EXPECT_EQ(vm.count(Fn::SetByteArrayRegion), 0u);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(Hex, Hex2BinPendingOnEntryDies) {
  jstring s = string("hex", u"00");
  vm.throwNew("java/lang/IllegalStateException");
  EXPECT_DEATH(hex2bin(s), dieOutput(expected_log::any::unexpectedException));
}

}  // namespace
