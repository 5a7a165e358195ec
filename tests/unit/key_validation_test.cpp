// The key checks, the facade's (isValidPKCS8Bytes, isValidX509Bytes) and the
// provider's (one for each key of its four natives): the initialiser's
// verdict alone, no log line on any path, each asking its own key class.
#include <string>
#include <vector>

#include "test_support.h"

using fakecrypto::Op;
using fakejni::Fn;

namespace {

struct KeyCheck {
  const char* name;
  jboolean (*native)(JNIEnv*, jclass, jbyteArray);
  Op ctor, init, dtor;
  bool fakecrypto::Script::*verdict;
};

const KeyCheck kChecks[] = {
    {"PKCS8", &Java_com_quenvar_trovelis_common_veilsmith_VSECCPrivateKey_isValidPKCS8Bytes,
     Op::ECCCtor, Op::ECCInit, Op::ECCDtor, &fakecrypto::Script::eccInit},
    {"X509", &Java_com_quenvar_trovelis_common_veilsmith_VSDSAPublicKey_isValidX509Bytes,
     Op::DSACtor, Op::DSAInit, Op::DSADtor, &fakecrypto::Script::dsaInit},
    {"ECX509", &Java_com_quenvar_trovelis_provider_NativeSignatures_isValidECX509Bytes,
     Op::ECPubCtor, Op::ECPubInit, Op::ECPubDtor, &fakecrypto::Script::ecPubInit},
    {"DSAPKCS8", &Java_com_quenvar_trovelis_provider_NativeSignatures_isValidDSAPKCS8Bytes,
     Op::DSAPrivCtor, Op::DSAPrivInit, Op::DSAPrivDtor, &fakecrypto::Script::dsaPrivInit},
    {"ECPKCS8", &Java_com_quenvar_trovelis_provider_NativeSignatures_isValidECPKCS8Bytes,
     Op::ECCCtor, Op::ECCInit, Op::ECCDtor, &fakecrypto::Script::eccInit},
    {"DSAX509", &Java_com_quenvar_trovelis_provider_NativeSignatures_isValidDSAX509Bytes,
     Op::DSACtor, Op::DSAInit, Op::DSADtor, &fakecrypto::Script::dsaInit},
};

class KeyValidation : public NativeTest, public ::testing::WithParamInterface<KeyCheck> {
 protected:
  jboolean run(jbyteArray a) { return GetParam().native(env, nullptr, a); }
};

TEST_P(KeyValidation, NullIsFalseWithNoCallAndNoLine) {
  vm.throwNew("java/lang/IllegalStateException");
  EXPECT_EQ(run(nullptr), JNI_FALSE);
  EXPECT_TRUE(vm.trace().empty());
  EXPECT_TRUE(lib.ops().empty());
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(vm.pending());
}

TEST_P(KeyValidation, VerdictIsTheInitialisersAlone) {
  const KeyCheck& t = GetParam();
  for (bool verdict : {true, false}) {
    fakecrypto::reset();
    vm.clearTrace();
    lib.script().*t.verdict = verdict;
    jbyteArray a = bytes("key", {1, 2, 3});
    EXPECT_EQ(run(a), verdict ? JNI_TRUE : JNI_FALSE);
    EXPECT_EQ(lib.ops(), (std::vector<Op>{t.ctor, t.init, t.dtor}))
        << fakecrypto::describe(lib.ops());
    EXPECT_EQ(jniCalls(), copyIn("key", 3));
    const fakecrypto::Call init = lib.only(t.init);
    EXPECT_EQ(init.ptr, callsOf(Fn::GetByteArrayRegion).at(0).buf);
    EXPECT_EQ(init.bytes, (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_EQ(fakecrypto::liveKeys(), 0);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(vm.pending());
  }
}

TEST_P(KeyValidation, ZeroLengthArrayReachesTheInitialiser) {
  EXPECT_EQ(run(bytes("key", {})), JNI_TRUE);
  const fakecrypto::Call init = lib.only(GetParam().init);
  EXPECT_EQ(init.len, 0u);
  EXPECT_NE(init.ptr, nullptr);
  EXPECT_EQ(jniCalls(), copyIn("key", 0));
}

// The copy is wiped before release; for the PKCS#8 checks these are private
// key bytes, and the X.509 checks share the same code.
TEST_P(KeyValidation, KeyCopyIsWipedBeforeRelease) {
  for (bool verdict : {true, false}) {
    fakecrypto::reset();
    lib.script().*GetParam().verdict = verdict;
    run(bytes("key", {5, 6, 7, 8}));
    EXPECT_EQ(HeapWatch::state(lib.only(GetParam().init).watch), HeapWatch::State::FreedWiped);
  }
}

TEST_P(KeyValidation, PendingOnEntryDies) {
  jbyteArray a = bytes("key", {1});
  vm.throwNew("java/lang/IllegalStateException");
  EXPECT_DEATH(run(a), dieOutput(expected_log::any::unexpectedException));
}

INSTANTIATE_TEST_SUITE_P(Natives, KeyValidation, ::testing::ValuesIn(kChecks), ByName());

}  // namespace
