// Child of vm_fault_test: starts a real JVM, makes a Java exception pending and
// calls one native of libveilsmith_jni.so or libveilsmith_provider_jni.so
// directly, as the VM would, with that exception still pending.
//
//   vm_fault_child <facade jar> <lib dir> <native> <pending> <args>
//
//   native   bin2hex | hex2bin | dsaVerifyNative | ecdsaSignNative |
//            isValidPKCS8Bytes | isValidX509Bytes | getPublicKeyType |
//            getPrivateKeyType | ecdsaVerifyNative | dsaSignNative |
//            isValidECX509Bytes | isValidDSAPKCS8Bytes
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

// A JNI library and the package whose natives it holds.
struct Library {
  const char* file;
  const char* package;
  const char* symbolPrefix;
};

constexpr Library kFacade{"libveilsmith_jni.so", "com/quenvar/trovelis/common/veilsmith/",
                          "Java_com_quenvar_trovelis_common_veilsmith_"};
constexpr Library kProvider{"libveilsmith_provider_jni.so", "com/quenvar/trovelis/provider/",
                            "Java_com_quenvar_trovelis_provider_"};

[[noreturn]] void fail(const char* what) {
  static_cast<void>(std::fprintf(stderr, "vm_fault_child: %s\n", what));
  std::exit(3);
}

// The step the parent looks for: a line on stderr, out before the next one.
void mark(const std::string& text) {
  static_cast<void>(std::fprintf(stderr, "vm_fault_child: %s\n", text.c_str()));
  static_cast<void>(std::fflush(stderr));
}

// dlsym hands back a data pointer; POSIX guarantees it converts to the
// function's type.
template <typename F>
F entryAs(void* entry) {
  return reinterpret_cast<F>(entry);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

using BytesToString = jstring (*)(JNIEnv*, jclass, jbyteArray);
using StringToBytes = jbyteArray (*)(JNIEnv*, jclass, jstring);
using BytesToBool = jboolean (*)(JNIEnv*, jclass, jbyteArray);
using Sign = jbyteArray (*)(JNIEnv*, jclass, jbyteArray, jbyteArray);
using Verify = jboolean (*)(JNIEnv*, jclass, jbyteArray, jbyteArray, jbyteArray, jbooleanArray);

struct Native {
  const char* method;
  const char* javaClass;
  const Library* library;
};

constexpr Native kNatives[] = {
    {"bin2hex", "VSHex", &kFacade},
    {"hex2bin", "VSHex", &kFacade},
    {"dsaVerifyNative", "VSDSA", &kFacade},
    {"ecdsaSignNative", "VSECC", &kFacade},
    {"isValidPKCS8Bytes", "VSECCPrivateKey", &kFacade},
    {"isValidX509Bytes", "VSDSAPublicKey", &kFacade},
    {"getPublicKeyType", "VSAsymKeyFactory", &kFacade},
    {"getPrivateKeyType", "VSAsymKeyFactory", &kFacade},
    {"ecdsaVerifyNative", "NativeSignatures", &kProvider},
    {"dsaSignNative", "NativeSignatures", &kProvider},
    {"isValidECX509Bytes", "NativeSignatures", &kProvider},
    {"isValidDSAPKCS8Bytes", "NativeSignatures", &kProvider},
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

JNIEnv* startVm(const std::string& jar, const std::string& libDir) {
  std::string classPath = "-Djava.class.path=" + jar;
  std::string libraryPath = "-Djava.library.path=" + libDir;
  std::string checkJni = "-Xcheck:jni";
  std::vector<JavaVMOption> options(3);
  options[0].optionString = classPath.data();
  options[1].optionString = libraryPath.data();
  options[2].optionString = checkJni.data();
  JavaVMInitArgs vmArgs{};
  vmArgs.version = JNI_VERSION_1_8;
  vmArgs.nOptions = static_cast<jint>(options.size());
  vmArgs.options = options.data();
  vmArgs.ignoreUnrecognized = JNI_FALSE;
  JavaVM* vm = nullptr;
  void* env = nullptr;
  if (JNI_CreateJavaVM(&vm, &env, &vmArgs) != JNI_OK) {
    fail("JNI_CreateJavaVM");
  }
  return static_cast<JNIEnv*>(env);
}

// Arguments made before the exception, while JNI calls are still allowed.
struct Arguments {
  jbyteArray a;
  jbyteArray b;
  jbyteArray c;
  jstring hex;
  jbooleanArray rst;
};

Arguments makeArguments(JNIEnv* env) {
  const std::vector<jbyte> someBytes = {0x30, 0x03, 0x02, 0x01, 0x01};
  Arguments args{newBytes(env, someBytes), newBytes(env, someBytes), newBytes(env, someBytes),
                 env->NewStringUTF("cafe"), env->NewBooleanArray(1)};
  if (args.hex == nullptr || args.rst == nullptr) {
    fail("argument setup");
  }
  return args;
}

// Calls the native as the VM would, the first reference argument null or not.
void callNative(JNIEnv* env, jclass clazz, const std::string& method, void* entry,
                const Arguments& args, bool nullFirst) {
  jbyteArray first = nullFirst ? nullptr : args.a;
  if (method == "bin2hex" || method == "getPublicKeyType" || method == "getPrivateKeyType") {
    entryAs<BytesToString>(entry)(env, clazz, first);
  } else if (method == "hex2bin") {
    entryAs<StringToBytes>(entry)(env, clazz, nullFirst ? nullptr : args.hex);
  } else if (method == "isValidPKCS8Bytes" || method == "isValidX509Bytes" ||
             method == "isValidECX509Bytes" || method == "isValidDSAPKCS8Bytes") {
    entryAs<BytesToBool>(entry)(env, clazz, first);
  } else if (method == "ecdsaSignNative" || method == "dsaSignNative") {
    entryAs<Sign>(entry)(env, clazz, first, args.b);
  } else {
    entryAs<Verify>(entry)(env, clazz, first, args.b, args.c, args.rst);
  }
}

// Only a null argument may come back from the native, and then without the VM
// having been touched: the exception made before must still be the pending
// one. Afterwards the process goes on: an ordinary call works as before.
void checkTheProcessGoesOn(JNIEnv* env, void* facade, jclass expected, const Arguments& args) {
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

  void* bin2hexEntry = dlsym(facade, "Java_com_quenvar_trovelis_common_veilsmith_VSHex_bin2hex");
  jclass hexClass = env->FindClass("com/quenvar/trovelis/common/veilsmith/VSHex");
  if (bin2hexEntry == nullptr || hexClass == nullptr) {
    fail("VSHex lookup");
  }
  jstring text = entryAs<BytesToString>(bin2hexEntry)(env, hexClass, args.a);
  if (text == nullptr || env->ExceptionCheck() != JNI_FALSE) {
    fail("bin2hex after the cleared exception");
  }
  const char* chars = env->GetStringUTFChars(text, nullptr);
  mark(std::string("bin2hex afterwards: ") + chars);
  env->ReleaseStringUTFChars(text, chars);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    fail("usage: vm_fault_child <jar> <libdir> <native> <pending> <all|null_first>");
  }
  const std::vector<std::string> arg(argv + 1, argv + argc);
  const std::string& libDir = arg[1];
  const Native* native = findNative(arg[2].c_str());
  const std::string& pending = arg[3];
  if (native == nullptr || (arg[4] != "all" && arg[4] != "null_first")) {
    fail("unknown native or argument kind");
  }
  JNIEnv* env = startVm(arg[0], libDir);

  // Finding a facade class runs its static initialiser, which loads the
  // library from java.library.path; dlopen then hands back that same object.
  // VSHex is found for every native: the check that the process goes on
  // calls bin2hex.
  const std::string className = std::string(native->library->package) + native->javaClass;
  jclass clazz = env->FindClass(className.c_str());
  jclass hexClass = env->FindClass("com/quenvar/trovelis/common/veilsmith/VSHex");
  if (clazz == nullptr || hexClass == nullptr) {
    env->ExceptionDescribe();
    fail("FindClass of the native's class or of VSHex");
  }
  const std::string facadePath = libDir + "/" + kFacade.file;
  void* facade = dlopen(facadePath.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (facade == nullptr) {
    fail("libveilsmith_jni.so is not the library that the VM loaded");
  }
  // The provider's class loads nothing itself (the provider does, through its
  // own loader), and a native needs no binding by the VM to be called: the
  // library is the one in the same folder, loaded here.
  const std::string libPath = libDir + "/" + native->library->file;
  void* lib = native->library == &kFacade ? facade : dlopen(libPath.c_str(), RTLD_NOW);
  if (lib == nullptr) {
    fail(dlerror());
  }
  const std::string symbol =
      std::string(native->library->symbolPrefix) + native->javaClass + "_" + native->method;
  void* entry = dlsym(lib, symbol.c_str());
  jclass expected = env->FindClass(pendingClass(pending));
  if (entry == nullptr || expected == nullptr) {
    fail("dlsym or the class of the exception");
  }
  const Arguments args = makeArguments(env);

  makePending(env, pending);
  mark(std::string("calling ") + native->method);
  callNative(env, clazz, native->method, entry, args, arg[4] == "null_first");
  mark(std::string("returned from ") + native->method);

  checkTheProcessGoesOn(env, facade, expected, args);
  mark("survived");
  return 0;
}
