// Natives with one deliberate flaw each, written the way a slip in the real
// ones would look. The matrix must flag every one of them, for the flaw's own
// reason: a matrix that passes them all would pass broken natives too.
#include "mutants.h"

#include <android/log.h>

#include <memory>
#include <string>
#include <vector>

#include "crypto_api/veilsmith.h"
#include "expected_log_lines.h"
#include "jni_support/jni_support.h"

namespace faults {

namespace {

using fakejni::FakeVM;

// NewStringUTF on the bare JNIEnv: no pre-check, no return test.
jstring bin2hexUncheckedResult(JNIEnv* jenv, jbyteArray j_bin) {
  if (!j_bin) {
    return nullptr;
  }
  JNIEnvWrapper env(jenv);
  std::vector<jbyte> bin = byteArrayToVector(env, j_bin);
  return env.unchecked()->NewStringUTF("0102");
}

// The copy-out without its ExceptionCheck: after an allocation failure it
// goes on to SetByteArrayRegion, whose pre-check then ends the process.
jbyteArray hex2binIgnoresAllocationFailure(JNIEnv* jenv, jstring j_hex) {
  if (!j_hex) {
    return nullptr;
  }
  JNIEnvWrapper env(jenv);
  std::vector<char> text = stringToUTFBytes(env, j_hex);
  std::vector<unsigned char> bin{1, 2};
  jbyteArray array = env.NewByteArray(static_cast<jsize>(bin.size()));
  std::vector<jbyte> copy(bin.begin(), bin.end());
  env.SetByteArrayRegion(array, 0, static_cast<jsize>(copy.size()), addr(copy));
  return array;
}

// The key object outlives the call when the result array cannot be made.
jbyteArray signLeaksKeyOnAllocationFailure(JNIEnv* jenv, jbyteArray j_data, jbyteArray j_key) {
  if (!j_data || !j_key) {
    return nullptr;
  }
  JNIEnvWrapper env(jenv);
  std::vector<jbyte> data = byteArrayToVector(env, j_data);
  std::vector<jbyte> key = byteArrayToVector(env, j_key);
  auto* k = new VSECC::Key;  // NOLINT(cppcoreguidelines-owning-memory): the flaw
  static_cast<void>(k->initToPrivateKey(libraryBytes(key), libraryLength(key)));
  std::vector<unsigned char> signature{1, 2, 3};
  jbyteArray result = vectorToByteArray(env, signature);
  if (result != nullptr) {
    delete k;  // NOLINT(cppcoreguidelines-owning-memory)
  }
  return result;
}

// An error line for the allocation failure that belongs to the Java caller.
jstring keyTypeLogsAllocationFailure(JNIEnv* jenv, jbyteArray j_bytes) {
  if (!j_bytes) {
    return nullptr;
  }
  JNIEnvWrapper env(jenv);
  std::vector<jbyte> bytes = byteArrayToVector(env, j_bytes);
  jstring name = env.NewStringUTF("VSKeyUnknown");
  if (name == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, "VSAsymKeyFactoryJNI", "getPublicKeyType: no name. ");
  }
  return name;
}

// Asks the VM before the null test.
jboolean validatorAsksBeforeNullTest(JNIEnv* jenv, jbyteArray j_bytes) {
  JNIEnvWrapper env(jenv);
  if (env.ExceptionCheck() != JNI_FALSE || !j_bytes) {
    return JNI_FALSE;
  }
  std::vector<jbyte> bytes = byteArrayToVector(env, j_bytes);
  return bytes.empty() ? JNI_FALSE : JNI_TRUE;
}

// A throw test between the string calls, where none may be.
jbyteArray hex2binChecksBetweenStringCalls(JNIEnv* jenv, jstring j_hex) {
  if (!j_hex) {
    return nullptr;
  }
  JNIEnvWrapper env(jenv);
  env.requireNoPendingException();
  JNIEnv* const raw = env.unchecked();
  const jsize charLen = raw->GetStringLength(j_hex);
  env.requireNoPendingException();
  const jsize utfLen = raw->GetStringUTFLength(j_hex);
  std::vector<char> text(static_cast<std::size_t>(utfLen) + 1);
  raw->GetStringUTFRegion(j_hex, 0, charLen, addr(text));
  env.requireNoPendingException();
  return nullptr;
}

// The region copy relies on the throw test of GetArrayLength instead of a
// pre-check of its own.
jboolean validatorSharesPreCheck(JNIEnv* jenv, jbyteArray j_bytes) {
  if (!j_bytes) {
    return JNI_FALSE;
  }
  JNIEnvWrapper env(jenv);
  const jsize len = env.GetArrayLength(j_bytes);
  std::vector<jbyte> bytes(static_cast<std::size_t>(len));
  jenv->GetByteArrayRegion(j_bytes, 0, len, addr(bytes));
  if (jenv->ExceptionCheck() != JNI_FALSE) {
    xassert::die(kUnexpectedException);
  }
  return JNI_TRUE;
}

// A negative length read as an empty array.
jboolean validatorClampsNegativeLength(JNIEnv* jenv, jbyteArray j_bytes) {
  if (!j_bytes) {
    return JNI_FALSE;
  }
  JNIEnvWrapper env(jenv);
  env.requireNoPendingException();
  jsize len = jenv->GetArrayLength(j_bytes);
  if (jenv->ExceptionCheck() != JNI_FALSE) {
    xassert::die(kUnexpectedException);
  }
  len = len < 0 ? 0 : len;
  std::vector<jbyte> bytes(static_cast<std::size_t>(len));
  env.GetByteArrayRegion(j_bytes, 0, len, addr(bytes));
  return JNI_TRUE;
}

void logLine(const ExpectedLogLine& line) {
  __android_log_write(line.priority, line.tag, line.text);
}

// The result holder is tested before the inputs.
jboolean verifyTestsResultHolderFirst(JNIEnv* /*jenv*/, jbyteArray j_data, jbooleanArray j_rst) {
  if (!j_rst) {
    logLine(expected_log::dsaVerifyNative::noResultSlot);
    return JNI_FALSE;
  }
  if (!j_data) {
    logLine(expected_log::dsaVerifyNative::nullInput);
  }
  return JNI_FALSE;
}

jbyteArray bytesArg(FakeVM& vm, unsigned mask, unsigned position) {
  return (mask >> position & 1U) != 0 ? nullptr : vm.newByteArray({1, 2, 3});
}

jstring hexArg(FakeVM& vm, unsigned mask) {
  return (mask & 1U) != 0 ? nullptr : vm.newString(u"0102");
}

std::string show(const void* result) { return result == nullptr ? "null" : "object"; }
std::string show(jboolean b) { return b == JNI_FALSE ? "false" : "true"; }

Scenario mutant(std::string native, std::string flaw,
                std::function<std::string(FakeVM&, unsigned)> call) {
  return {std::move(native), std::move(flaw), [](fakecrypto::Script&) {}, std::move(call)};
}

NullOutcome silent(const char* result) { return {{}, result}; }

}  // namespace

const std::vector<Mutant>& mutants() {
  static const std::vector<Mutant> all = {
      {mutant("bin2hex", "NewStringUTF unchecked",
              [](FakeVM& vm, unsigned m) {
                return show(bin2hexUncheckedResult(vm.env(), bytesArg(vm, m, 0)));
              }),
       0,
       {},
       "NewStringUTF: shares the ExceptionCheck before it"},
      {mutant("hex2bin", "allocation failure ignored",
              [](FakeVM& vm, unsigned m) {
                return show(hex2binIgnoresAllocationFailure(vm.env(), hexArg(vm, m)));
              }),
       0,
       {},
       "instead of returning null"},
      {mutant("ecdsaSignNative", "key leaked on allocation failure",
              [](FakeVM& vm, unsigned m) {
                return show(signLeaksKeyOnAllocationFailure(vm.env(), bytesArg(vm, m, 0),
                                                            bytesArg(vm, m, 1)));
              }),
       0,
       {},
       "1 key objects left alive"},
      {mutant("getPublicKeyType", "logs the allocation failure",
              [](FakeVM& vm, unsigned m) {
                return show(keyTypeLogsAllocationFailure(vm.env(), bytesArg(vm, m, 0)));
              }),
       0,
       {},
       "getPublicKeyType: no name. "},
      {mutant("isValidX509Bytes", "asks the VM before the null test",
              [](FakeVM& vm, unsigned m) {
                return show(validatorAsksBeforeNullTest(vm.env(), bytesArg(vm, m, 0)));
              }),
       1, silent("false"), "made JNI calls [ExceptionCheck*], expected none at all"},
      {mutant("hex2bin", "throw test between the string calls",
              [](FakeVM& vm, unsigned m) {
                return show(hex2binChecksBetweenStringCalls(vm.env(), hexArg(vm, m)));
              }),
       0,
       {},
       "GetStringLength: an exception it raises is not left to the throw test"},
      {mutant("isValidPKCS8Bytes", "region copy without a pre-check of its own",
              [](FakeVM& vm, unsigned m) {
                return show(validatorSharesPreCheck(vm.env(), bytesArg(vm, m, 0)));
              }),
       0,
       {},
       "GetByteArrayRegion: shares the ExceptionCheck before it"},
      {mutant("isValidX509Bytes", "negative length read as empty",
              [](FakeVM& vm, unsigned m) {
                return show(validatorClampsNegativeLength(vm.env(), bytesArg(vm, m, 0)));
              }),
       0,
       {},
       std::string("returned true instead of ending with \"") + kUnexpectedReturn},
      {mutant("dsaVerifyNative", "result holder tested first",
              [](FakeVM& vm, unsigned m) {
                jbooleanArray rst = (m & 8U) != 0 ? nullptr : vm.newBooleanArray({JNI_FALSE});
                return show(verifyTestsResultHolderFirst(vm.env(), bytesArg(vm, m, 0), rst));
              }),
       9,
       {{{expected_log::dsaVerifyNative::nullInput.priority,
          expected_log::dsaVerifyNative::nullInput.tag,
          expected_log::dsaVerifyNative::nullInput.text, 0}},
        "false"},
       "log lines"},
  };
  return all;
}

}  // namespace faults
