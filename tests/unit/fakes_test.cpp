// The fakes themselves: if they lie, every other test lies with them.
#include <gtest/gtest.h>

#include "test_support.h"

#include <memory>
#include <string>
#include <vector>

#include "crypto_api/veilsmith.h"
#include "fake_crypto.h"
#include "fake_jni.h"
#include "heap_watch.h"

using fakejni::Action;
using fakejni::FakeVM;
using fakejni::Fault;
using fakejni::Fn;

struct Utf8Case {
  const char* name;
  std::u16string chars;
  std::string utf8;
};

class ModifiedUtf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(ModifiedUtf8, EncodesLikeHotSpotAndDecodesBack) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(fakejni::modifiedUtf8(c.chars), c.utf8);
  EXPECT_EQ(fakejni::decodeModifiedUtf8(c.utf8), c.chars);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModifiedUtf8,
    ::testing::Values(Utf8Case{"Empty", u"", ""}, Utf8Case{"Ascii", u"ab1", "ab1"},
                      Utf8Case{"Nul", std::u16string(1, u'\0'), "\xC0\x80"},
                      Utf8Case{"EAcute", u"\u00E9", "\xC3\xA9"},
                      Utf8Case{"TwoByteTop", u"\u07FF", "\xDF\xBF"},
                      Utf8Case{"ThreeByte", u"\u20AC", "\xE2\x82\xAC"},
                      Utf8Case{"Supplementary", u"\U0001F600", "\xED\xA0\xBD\xED\xB8\x80"}),
    ByName());

TEST(FakeVM, DecodesStandardFourByteUtf8AsSurrogatePair) {
  EXPECT_EQ(fakejni::decodeModifiedUtf8("\xF0\x9F\x98\x80"), u"\U0001F600");
}

TEST(FakeVM, StringUTFRegionWritesTerminatingNul) {
  FakeVM vm;
  jstring s = vm.newString(u"a\u00E9");
  std::vector<char> buf(8, 'x');
  vm.env()->GetStringUTFRegion(s, 0, 2, buf.data());
  EXPECT_EQ(std::string(buf.data(), 4), std::string("a\xC3\xA9\0", 4));
  EXPECT_EQ(buf[4], 'x');
  EXPECT_EQ(vm.env()->GetStringUTFLength(s), 3);
  EXPECT_EQ(vm.env()->GetStringLength(s), 2);
}

TEST(FakeVM, OutOfBoundsRegionRaisesAndCopiesNothing) {
  FakeVM vm;
  jbyteArray a = vm.newByteArray({1, 2});
  std::vector<jbyte> buf(3, 9);
  vm.env()->GetByteArrayRegion(a, 1, 2, buf.data());
  EXPECT_TRUE(vm.pending());
  EXPECT_EQ(vm.pendingClass(), "java/lang/ArrayIndexOutOfBoundsException");
  EXPECT_EQ(buf, (std::vector<jbyte>{9, 9, 9}));
  vm.clearPending();
  vm.env()->SetByteArrayRegion(a, -1, 1, buf.data());
  EXPECT_TRUE(vm.pending());
  EXPECT_EQ(vm.bytes(a), (std::vector<jbyte>{1, 2}));
}

TEST(FakeVM, RecordsEveryCallInOrder) {
  FakeVM vm;
  JNIEnv* env = vm.env();
  jbyteArray a = vm.newByteArray({5, 6, 7});
  std::vector<jbyte> buf(3);
  EXPECT_EQ(env->ExceptionCheck(), JNI_FALSE);
  EXPECT_EQ(env->GetArrayLength(a), 3);
  env->GetByteArrayRegion(a, 0, 3, buf.data());
  jbyteArray b = env->NewByteArray(2);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(vm.bytes(b), (std::vector<jbyte>{0, 0}));
  ASSERT_EQ(vm.trace().size(), 4u);
  EXPECT_EQ(vm.trace()[0].fn, Fn::ExceptionCheck);
  EXPECT_EQ(vm.trace()[1].fn, Fn::GetArrayLength);
  EXPECT_EQ(vm.trace()[1].handle, a);
  const fakejni::Call& region = vm.trace()[2];
  EXPECT_EQ(region.fn, Fn::GetByteArrayRegion);
  EXPECT_EQ(region.buf, buf.data());
  EXPECT_EQ(region.data, (std::vector<jbyte>{5, 6, 7}));
  EXPECT_EQ(vm.trace()[3].len, 2);
  EXPECT_EQ(vm.objectsMadeByNative(), 1u);
  EXPECT_LT(vm.trace()[0].seq, vm.trace()[3].seq);
}

struct FaultCase {
  const char* name;
  Fault fault;
  bool pendingAfter;
  bool nullResult;
};

class FakeVMFaults : public ::testing::TestWithParam<FaultCase> {};

// A fixed sequence: ExceptionCheck, NewByteArray, ExceptionCheck.
TEST_P(FakeVMFaults, FiresAtTheChosenCall) {
  const FaultCase& c = GetParam();
  FakeVM vm;
  vm.plan({c.fault});
  JNIEnv* env = vm.env();
  env->ExceptionCheck();
  jbyteArray a = env->NewByteArray(1);
  EXPECT_EQ(env->ExceptionCheck() == JNI_TRUE, c.pendingAfter);
  EXPECT_EQ(a == nullptr, c.nullResult);
  EXPECT_EQ(vm.faultsFired(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FakeVMFaults,
    ::testing::Values(
        FaultCase{"PendBeforeLastCheck", Fault::atIndex(2, Action::PendBefore), true, false},
        FaultCase{"RaiseFromNewByteArray", Fault::at(Fn::NewByteArray, 0, Action::RaiseFromCall),
                  true, false},
        FaultCase{"NullNoException", Fault::at(Fn::NewByteArray, 0, Action::NullNoException), false,
                  true},
        FaultCase{"NullWithException", Fault::atIndex(1, Action::NullWithException), true, true},
        FaultCase{"SecondCheckByCount", Fault::at(Fn::ExceptionCheck, 1, Action::PendBefore), true,
                  false}),
    ByName());

TEST(FakeVM, NegativeLengthFault) {
  FakeVM vm;
  jbooleanArray r = vm.newBooleanArray({0});
  jstring s = vm.newString(u"ab");
  vm.plan({Fault::at(Fn::GetArrayLength, 0, Action::NegativeLength),
           Fault::at(Fn::GetStringUTFLength, 0, Action::NegativeLength)});
  EXPECT_EQ(vm.env()->GetArrayLength(r), -1);
  EXPECT_EQ(vm.env()->GetStringUTFLength(s), -1);
  EXPECT_EQ(vm.env()->GetStringLength(s), 2);
  EXPECT_FALSE(vm.pending());
}

TEST(FakeVM, ResetForgetsEverything) {
  FakeVM vm;
  vm.newByteArray({1});
  vm.plan({Fault::atIndex(0, Action::PendBefore)});
  vm.env()->ExceptionCheck();
  vm.reset();
  EXPECT_TRUE(vm.trace().empty());
  EXPECT_FALSE(vm.pending());
  EXPECT_EQ(vm.env()->ExceptionCheck(), JNI_FALSE);
}

TEST(FakeVM, EveryApplicableActionIsListed) {
  EXPECT_EQ(fakejni::applicableActions(Fn::ExceptionCheck).size(), 1u);
  EXPECT_EQ(fakejni::applicableActions(Fn::GetArrayLength).size(), 3u);
  EXPECT_EQ(fakejni::applicableActions(Fn::GetStringUTFLength).size(), 3u);
  EXPECT_EQ(fakejni::applicableActions(Fn::NewStringUTF).size(), 4u);
  EXPECT_EQ(fakejni::applicableActions(Fn::GetByteArrayRegion).size(), 2u);
  EXPECT_EQ(fakejni::applicableActions(Fn::FindClass).size(), 4u);
  EXPECT_EQ(fakejni::applicableActions(Fn::ThrowNew).size(), 2u);
}

// FindClass gives a class of the name, ThrowNew makes that class's exception
// pending; both are in the trace with their texts.
TEST(FakeVM, FindClassAndThrowNewPendTheNamedException) {
  FakeVM vm;
  JNIEnv* env = vm.env();
  const jclass error = env->FindClass("java/lang/OutOfMemoryError");
  ASSERT_NE(error, nullptr);
  EXPECT_FALSE(vm.pending());
  EXPECT_EQ(env->ThrowNew(error, "no room"), 0);
  EXPECT_EQ(vm.pendingClass(), "java/lang/OutOfMemoryError");
  ASSERT_EQ(vm.trace().size(), 2u);
  EXPECT_EQ(vm.trace()[0].fn, Fn::FindClass);
  EXPECT_EQ(vm.trace()[0].text, "java/lang/OutOfMemoryError");
  EXPECT_EQ(vm.trace()[1].fn, Fn::ThrowNew);
  EXPECT_EQ(vm.trace()[1].handle, error);
  EXPECT_EQ(vm.trace()[1].text, "no room");
}

TEST(FakeVM, FindClassThatFailsAnswersNullWithOrWithoutAnException) {
  FakeVM vm;
  vm.plan({fakejni::Fault::at(Fn::FindClass, 0, fakejni::Action::NullWithException),
           fakejni::Fault::at(Fn::FindClass, 1, fakejni::Action::NullNoException)});
  EXPECT_EQ(vm.env()->FindClass("java/lang/OutOfMemoryError"), nullptr);
  EXPECT_EQ(vm.pendingClass(), "java/lang/OutOfMemoryError");
  vm.clearPending();
  EXPECT_EQ(vm.env()->FindClass("java/lang/OutOfMemoryError"), nullptr);
  EXPECT_FALSE(vm.pending());
}

TEST(FakeVMDeathTest, UnmodelledSlotAbortsWithItsName) {
  FakeVM vm;
  EXPECT_DEATH(vm.env()->GetVersion(), "unexpected JNI call GetVersion");
  EXPECT_DEATH(vm.env()->ExceptionClear(), "unexpected JNI call ExceptionClear");
}

TEST(FakeVMDeathTest, ForeignHandleAborts) {
  FakeVM vm;
  int notAnObject = 0;
  EXPECT_DEATH(vm.env()->GetArrayLength(reinterpret_cast<jarray>(&notAnObject)),
               "no object of this VM");
}

TEST(HeapWatch, TellsWipedFromNotWiped) {
  HeapWatch::clear();
  auto wiped = std::make_unique<std::vector<unsigned char>>(16, 0xAB);
  auto kept = std::make_unique<std::vector<unsigned char>>(16, 0xAB);
  const HeapWatch::Id w = HeapWatch::watch(wiped->data(), wiped->size());
  const HeapWatch::Id k = HeapWatch::watch(kept->data(), kept->size());
  EXPECT_EQ(HeapWatch::state(w), HeapWatch::State::NotFreed);
  std::fill(wiped->begin(), wiped->end(), 0);
  wiped.reset();
  kept.reset();
  EXPECT_EQ(HeapWatch::state(w), HeapWatch::State::FreedWiped);
  EXPECT_EQ(HeapWatch::state(k), HeapWatch::State::FreedNotWiped);
  HeapWatch::clear();
}

TEST(FakeCrypto, RecordsOrderAndAnswersFromScript) {
  fakecrypto::Session lib;
  lib.script().eccInit = false;
  const std::vector<unsigned char> key{1, 2, 3};
  {
    VSECC::Key k;
    EXPECT_FALSE(k.initToPrivateKey(key.data(), 3));
    EXPECT_EQ(fakecrypto::liveKeys(), 1);
  }
  EXPECT_EQ(fakecrypto::liveKeys(), 0);
  using fakecrypto::Op;
  EXPECT_EQ(lib.ops(), (std::vector<Op>{Op::ECCCtor, Op::ECCInit, Op::ECCDtor}));
  EXPECT_EQ(lib.only(Op::ECCInit).bytes, key);
  EXPECT_EQ(lib.only(Op::ECCInit).ptr, key.data());
}

TEST(FakeCrypto, DefaultHexIsRealHex) {
  fakecrypto::Session lib;
  const unsigned char in[] = {0x00, 0xAB, 0x7F};
  std::vector<char> text;
  EXPECT_TRUE(VSHex::bin2hex(in, 3, &text));
  EXPECT_EQ(std::string(text.data()), "00ab7f");
  EXPECT_EQ(text.back(), '\0');
  std::vector<unsigned char> out;
  EXPECT_TRUE(VSHex::hex2bin("00AB7f", &out));
  EXPECT_EQ(out, (std::vector<unsigned char>{0x00, 0xAB, 0x7F}));
  out.clear();
  EXPECT_FALSE(VSHex::hex2bin("0g", &out));
}
