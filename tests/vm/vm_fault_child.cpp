// Child of vm_fault_test: starts a real JVM, makes a Java exception pending and
// calls one native of libveilsmith_jni.so directly, as the VM would, with that
// exception still pending.
//
//   vm_fault_child <facade jar> <lib dir> <native> <pending> <args>
//
//   native   bin2hex | hex2bin | dsaVerifyNative | ecdsaSignNative |
//            isValidPKCS8Bytes | isValidX509Bytes | getPublicKeyType |
//            getPrivateKeyType
//   pending  throw_new (ThrowNew of an IllegalStateException) |
//            missing_class (FindClass of a class that does not exist)
//   args     all (every reference argument non-null) | null_first (the first
//            reference argument null, the others non-null)
//
// With every argument non-null the native must end the process by abort();
// the parent checks the signal and the log lines. With a null argument the
// native must return without touching the VM; the child then checks that the
// same exception is still pending, clears it, makes one ordinary call and
// exits 0.
#include <dlfcn.h>
#include <jni.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char kPackage[] = "com/quenvar/trovelis/common/veilsmith/";
constexpr const char kSymbolPrefix[] = "Java_com_quenvar_trovelis_common_veilsmith_";

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "vm_fault_child: %s\n", what);
  std::exit(3);
}

// The step the parent looks for: a line on stderr, out before the next one.
void mark(const std::string& text) {
  std::fprintf(stderr, "vm_fault_child: %s\n", text.c_str());
  std::fflush(stderr);
}

using BytesToString = jstring (*)(JNIEnv*, jclass, jbyteArray);
using StringToBytes = jbyteArray (*)(JNIEnv*, jclass, jstring);
using BytesToBool = jboolean (*)(JNIEnv*, jclass, jbyteArray);
using Sign = jbyteArray (*)(JNIEnv*, jclass, jbyteArray, jbyteArray);
using Verify = jboolean (*)(JNIEnv*, jclass, jbyteArray, jbyteArray, jbyteArray, jbooleanArray);

struct Native {
  const char* method;
  const char* javaClass;
};

constexpr Native kNatives[] = {
    {"bin2hex", "VSHex"},
    {"hex2bin", "VSHex"},
    {"dsaVerifyNative", "VSDSA"},
    {"ecdsaSignNative", "VSECC"},
    {"isValidPKCS8Bytes", "VSECCPrivateKey"},
    {"isValidX509Bytes", "VSDSAPublicKey"},
    {"getPublicKeyType", "VSAsymKeyFactory"},
    {"getPrivateKeyType", "VSAsymKeyFactory"},
};

const Native* findNative(const char* method) {
  for (const Native& n : kNatives) {
    if (std::strcmp(n.method, method) == 0) {
      return &n;
    }
  }
  return nullptr;
}

jbyteArray newBytes(JNIEnv* env, const std::vector<jbyte>& bytes) {
  const auto n = static_cast<jsize>(bytes.size());
  jbyteArray array = env->NewByteArray(n);
  if (array == nullptr) {
    fail("NewByteArray");
  }
  env->SetByteArrayRegion(array, 0, n, bytes.data());
  return array;
}

void makePending(JNIEnv* env, const std::string& pending) {
  if (pending == "throw_new") {
    jclass ise = env->FindClass("java/lang/IllegalStateException");
    if (ise == nullptr || env->ThrowNew(ise, "pending before the native") != 0) {
      fail("ThrowNew");
    }
  } else if (pending == "missing_class") {
    if (env->FindClass("com/quenvar/trovelis/common/veilsmith/NoSuchClass") != nullptr) {
      fail("FindClass found a class that does not exist");
    }
  } else {
    fail("unknown pending kind");
  }
  if (env->ExceptionCheck() == JNI_FALSE) {
    fail("no exception pending");
  }
}

// The class of the exception made pending by makePending.
const char* pendingClass(const std::string& pending) {
  return pending == "throw_new" ? "java/lang/IllegalStateException"
                                : "java/lang/NoClassDefFoundError";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    fail("usage: vm_fault_child <jar> <libdir> <native> <pending> <all|null_first>");
  }
  const std::string jar = argv[1];
  const std::string libDir = argv[2];
  const Native* native = findNative(argv[3]);
  const std::string pending = argv[4];
  const std::string args = argv[5];
  if (native == nullptr || (args != "all" && args != "null_first")) {
    fail("unknown native or argument kind");
  }
  const bool nullFirst = args == "null_first";

  std::string classPath = "-Djava.class.path=" + jar;
  std::string libraryPath = "-Djava.library.path=" + libDir;
  std::vector<JavaVMOption> options(3);
  options[0].optionString = classPath.data();
  options[1].optionString = libraryPath.data();
  options[2].optionString = const_cast<char*>("-Xcheck:jni");
  JavaVMInitArgs vmArgs{};
  vmArgs.version = JNI_VERSION_1_8;
  vmArgs.nOptions = static_cast<jint>(options.size());
  vmArgs.options = options.data();
  vmArgs.ignoreUnrecognized = JNI_FALSE;
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &vmArgs) != JNI_OK) {
    fail("JNI_CreateJavaVM");
  }

  // Finding the facade class runs its static initialiser, which loads the
  // library from java.library.path; dlopen then hands back that same object.
  const std::string className = std::string(kPackage) + native->javaClass;
  jclass clazz = env->FindClass(className.c_str());
  if (clazz == nullptr) {
    env->ExceptionDescribe();
    fail("FindClass of the facade class");
  }
  const std::string libPath = libDir + "/libveilsmith_jni.so";
  void* lib = dlopen(libPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (lib == nullptr) {
    fail("libveilsmith_jni.so is not the library that the VM loaded");
  }
  const std::string symbol = std::string(kSymbolPrefix) + native->javaClass + "_" + native->method;
  void* entry = dlsym(lib, symbol.c_str());
  if (entry == nullptr) {
    fail("dlsym");
  }

  // Arguments made before the exception, while JNI calls are still allowed.
  const std::vector<jbyte> someBytes = {0x30, 0x03, 0x02, 0x01, 0x01};
  jbyteArray bytesA = newBytes(env, someBytes);
  jbyteArray bytesB = newBytes(env, someBytes);
  jbyteArray bytesC = newBytes(env, someBytes);
  jstring hex = env->NewStringUTF("cafe");
  jbooleanArray rst = env->NewBooleanArray(1);
  jclass expected = env->FindClass(pendingClass(pending));
  if (hex == nullptr || rst == nullptr || expected == nullptr) {
    fail("argument setup");
  }
  jbyteArray first = nullFirst ? nullptr : bytesA;

  makePending(env, pending);
  mark(std::string("calling ") + native->method);
  const std::string method = native->method;
  if (method == "bin2hex" || method == "getPublicKeyType" || method == "getPrivateKeyType") {
    reinterpret_cast<BytesToString>(entry)(env, clazz, first);
  } else if (method == "hex2bin") {
    reinterpret_cast<StringToBytes>(entry)(env, clazz, nullFirst ? nullptr : hex);
  } else if (method == "isValidPKCS8Bytes" || method == "isValidX509Bytes") {
    reinterpret_cast<BytesToBool>(entry)(env, clazz, first);
  } else if (method == "ecdsaSignNative") {
    reinterpret_cast<Sign>(entry)(env, clazz, first, bytesB);
  } else {
    reinterpret_cast<Verify>(entry)(env, clazz, first, bytesB, bytesC, rst);
  }
  mark(std::string("returned from ") + native->method);

  // Only a null argument may come back here, and then without the VM having
  // been touched: the exception made above must still be the pending one.
  jthrowable still = env->ExceptionOccurred();
  if (still == nullptr) {
    fail("the pending exception is gone");
  }
  // Cleared before it is looked at: no JNI call but the exception calls may be
  // made while it is pending.
  env->ExceptionClear();
  if (env->IsInstanceOf(still, expected) == JNI_FALSE) {
    fail("another exception is pending");
  }
  mark("exception still pending, cleared");

  // The process goes on: an ordinary call works as before.
  void* bin2hexEntry = dlsym(lib, "Java_com_quenvar_trovelis_common_veilsmith_VSHex_bin2hex");
  jclass hexClass = env->FindClass("com/quenvar/trovelis/common/veilsmith/VSHex");
  if (bin2hexEntry == nullptr || hexClass == nullptr) {
    fail("VSHex lookup");
  }
  jstring text = reinterpret_cast<BytesToString>(bin2hexEntry)(env, hexClass, bytesA);
  if (text == nullptr || env->ExceptionCheck() != JNI_FALSE) {
    fail("bin2hex after the cleared exception");
  }
  const char* chars = env->GetStringUTFChars(text, nullptr);
  mark(std::string("bin2hex afterwards: ") + chars);
  env->ReleaseStringUTFChars(text, chars);
  mark("survived");
  return 0;
}
