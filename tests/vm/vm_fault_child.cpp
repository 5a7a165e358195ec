// Child of vm_fault_test: starts a real JVM, makes a Java exception pending and
// calls one native of libveilsmith_jni.so or libveilsmith_provider_jni.so
// directly, as the VM would, with that exception still pending.
//
//   vm_fault_child <facade jar> <lib dir> <native> <pending> <args>
//
//   native   the method of a native of veilsmith.jar (bin2hex, dsaSignNative, ...)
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

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "natives_list.h"

namespace {

constexpr char kFacadeLibrary[] = "libveilsmith_jni.so";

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

const ListedNative* findNative(const char* method) {
  for (const ListedNative& n : natives_list::kAll) {
    if (std::strcmp(n.method, method) == 0) {
      return &n;
    }
  }
  return nullptr;
}

// The class as FindClass names it: '/' for '.'.
std::string binaryName(const char* javaClass) {
  std::string name = javaClass;
  std::replace(name.begin(), name.end(), '.', '/');
  return name;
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

// Arguments made before the exception, while JNI calls are still allowed: a
// byte array of its own for each parameter position.
struct Arguments {
  std::vector<jbyteArray> bytes;
  jstring hex;
  jbooleanArray rst;
};

constexpr std::size_t kMostParameters = 8;

Arguments makeArguments(JNIEnv* env) {
  const std::vector<jbyte> someBytes = {0x30, 0x03, 0x02, 0x01, 0x01};
  Arguments args{{}, env->NewStringUTF("cafe"), env->NewBooleanArray(1)};
  for (std::size_t i = 0; i < kMostParameters; ++i) {
    args.bytes.push_back(newBytes(env, someBytes));
  }
  if (args.hex == nullptr || args.rst == nullptr) {
    fail("argument setup");
  }
  return args;
}

// The argument for the parameter at a position, by the parameter's type: the
// natives take reference parameters only.
jbyteArray argumentOf(const Arguments& args, std::size_t position, jbyteArray* /*type*/) {
  return args.bytes.at(position);
}
jstring argumentOf(const Arguments& args, std::size_t /*position*/, jstring* /*type*/) {
  return args.hex;
}
jbooleanArray argumentOf(const Arguments& args, std::size_t /*position*/, jbooleanArray* /*type*/) {
  return args.rst;
}

// Calls a native as the VM would, through its listed C type, the first
// reference argument null or not.
template <typename F>
struct Caller;
template <typename R, typename... P>
struct Caller<R(JNIEnv*, jclass, P...)> {
  static void call(void* entry, JNIEnv* env, jclass clazz, const Arguments& args, bool nullFirst) {
    callAt(entry, env, clazz, args, nullFirst, std::index_sequence_for<P...>{});
  }
  template <std::size_t... I>
  static void callAt(void* entry, JNIEnv* env, jclass clazz, const Arguments& args, bool nullFirst,
                     std::index_sequence<I...> /*positions*/) {
    static_cast<void>(entryAs<R (*)(JNIEnv*, jclass, P...)>(entry)(
        env, clazz,
        (nullFirst && I == 0 ? nullptr : argumentOf(args, I, static_cast<P*>(nullptr)))...));
  }
};

struct Call {
  const char* symbol;
  void (*call)(void* entry, JNIEnv* env, jclass clazz, const Arguments& args, bool nullFirst);
};

#define VM_FAULT_CALL(result, symbol, parameters) {#symbol, &Caller<result parameters>::call},
constexpr Call kCalls[] = {VEILSMITH_NATIVES_OF_libveilsmith_jni(VM_FAULT_CALL)
                               VEILSMITH_NATIVES_OF_libveilsmith_provider_jni(VM_FAULT_CALL)};
#undef VM_FAULT_CALL

const Call* findCall(const char* symbol) {
  for (const Call& c : kCalls) {
    if (std::strcmp(c.symbol, symbol) == 0) {
      return &c;
    }
  }
  return nullptr;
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

  const ListedNative* bin2hex = findNative("bin2hex");
  void* bin2hexEntry = bin2hex == nullptr ? nullptr : dlsym(facade, bin2hex->symbol);
  jclass hexClass =
      bin2hex == nullptr ? nullptr : env->FindClass(binaryName(bin2hex->javaClass).c_str());
  if (bin2hexEntry == nullptr || hexClass == nullptr) {
    fail("VSHex lookup");
  }
  using Bin2hex = jstring (*)(JNIEnv*, jclass, jbyteArray);
  jstring text = entryAs<Bin2hex>(bin2hexEntry)(env, hexClass, args.bytes.at(0));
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
  const ListedNative* native = findNative(arg[2].c_str());
  const Call* call = native == nullptr ? nullptr : findCall(native->symbol);
  const std::string& pending = arg[3];
  if (call == nullptr || (arg[4] != "all" && arg[4] != "null_first")) {
    fail("unknown native or argument kind");
  }
  JNIEnv* env = startVm(arg[0], libDir);

  // Finding a facade class runs its static initialiser, which loads the
  // library from java.library.path; dlopen then hands back that same object.
  // VSHex is found for every native: the check that the process goes on
  // calls bin2hex.
  jclass clazz = env->FindClass(binaryName(native->javaClass).c_str());
  jclass hexClass = env->FindClass("com/quenvar/trovelis/common/veilsmith/VSHex");
  if (clazz == nullptr || hexClass == nullptr) {
    env->ExceptionDescribe();
    fail("FindClass of the native's class or of VSHex");
  }
  const std::string facadePath = libDir + "/" + kFacadeLibrary;
  void* facade = dlopen(facadePath.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (facade == nullptr) {
    fail("libveilsmith_jni.so is not the library that the VM loaded");
  }
  // The provider's class loads nothing itself (the provider does, through its
  // own loader), and a native needs no binding by the VM to be called: the
  // library is the one in the same folder, loaded here.
  const std::string libPath = libDir + "/" + native->library;
  void* lib = std::strcmp(native->library, kFacadeLibrary) == 0 ? facade
                                                                : dlopen(libPath.c_str(), RTLD_NOW);
  if (lib == nullptr) {
    fail(dlerror());
  }
  void* entry = dlsym(lib, native->symbol);
  jclass expected = env->FindClass(pendingClass(pending));
  if (entry == nullptr || expected == nullptr) {
    fail("dlsym or the class of the exception");
  }
  const Arguments args = makeArguments(env);

  makePending(env, pending);
  mark(std::string("calling ") + native->method);
  call->call(entry, env, clazz, args, arg[4] == "null_first");
  mark(std::string("returned from ") + native->method);

  checkTheProcessGoesOn(env, facade, expected, args);
  mark("survived");
  return 0;
}
