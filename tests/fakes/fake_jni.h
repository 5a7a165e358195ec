// A fake JNIEnv over a small in-memory VM: byte[], boolean[] and String
// objects, one pending-exception slot, a trace of every JNI call in order and a
// fault plan that can make any recorded call go wrong. Slots the natives never
// reach abort the process with the slot's name.
//
//   fakejni::FakeVM vm;
//   jbyteArray a = vm.newByteArray({1, 2, 3});
//   vm.plan({fakejni::Fault::at(fakejni::Fn::NewByteArray, 0,
//   fakejni::Action::NullWithException)});
#pragma once

#include <jni.h>

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace fakejni {

// The JNI functions that the fake models. Everything else traps.
enum class Fn : int {
  ExceptionCheck,
  GetArrayLength,
  GetByteArrayRegion,
  SetBooleanArrayRegion,
  NewByteArray,
  SetByteArrayRegion,
  NewStringUTF,
  GetStringLength,
  GetStringUTFLength,
  GetStringUTFRegion,
  // Only after a copy that the native heap refuses (the provider's natives).
  FindClass,
  ThrowNew,
};
inline constexpr int kFnCount = 12;
const char* fnName(Fn fn);

// One JNI call as the native made it. Fields a function does not take stay at
// their defaults, so traces compare with ==.
struct Call {
  Fn fn = Fn::ExceptionCheck;
  const void* handle = nullptr;  // the array or string argument
  jsize start = 0;
  jsize len = 0;  // region length, or NewByteArray's length
  const void* buf = nullptr;
  std::string text;         // NewStringUTF's argument bytes, FindClass's name, ThrowNew's message
  std::vector<jbyte> data;  // the elements a region call moved, as jbytes
  bool pendingBefore = false;  // an exception was pending when the call began
  long seq = 0;                // fakes::eventClock stamp; not compared
  bool operator==(const Call& o) const;
  bool operator!=(const Call& o) const { return !(*this == o); }
};
std::string describe(const Call& call);
std::string describe(const std::vector<Call>& trace);

// What a fault does to the call it hits.
enum class Action : int {
  PendBefore,         // an exception becomes pending just before the call
  RaiseFromCall,      // the call does its work, then leaves an exception pending
  NegativeLength,     // GetArrayLength / GetStringUTFLength answers -1
  NullNoException,    // NewByteArray / NewStringUTF / FindClass answer null, nothing pending
  NullWithException,  // NewByteArray / NewStringUTF / FindClass answer null with an
                      // OutOfMemoryError
};
const char* actionName(Action action);
// The actions that make sense for a call of fn, for enumerating fault matrices.
std::vector<Action> applicableActions(Fn fn);

struct Fault {
  // Either the call's index in the trace, or the nth (0-based) call of fn.
  std::optional<std::size_t> index;
  std::optional<Fn> fn;
  std::size_t nth = 0;
  Action action = Action::PendBefore;
  std::string exceptionClass = "java/lang/OutOfMemoryError";

  static Fault atIndex(std::size_t i, Action a) { return Fault{i, std::nullopt, 0, a, kOOM}; }
  static Fault at(Fn f, std::size_t n, Action a) { return Fault{std::nullopt, f, n, a, kOOM}; }
  static constexpr const char* kOOM = "java/lang/OutOfMemoryError";
};
std::string describe(const Fault& fault);

class FakeVM {
 public:
  FakeVM();
  ~FakeVM();
  FakeVM(const FakeVM&) = delete;
  FakeVM& operator=(const FakeVM&) = delete;

  JNIEnv* env() { return &holder_.env; }
  static FakeVM& of(JNIEnv* env);

  // Objects, as a Java caller would hand them in.
  jbyteArray newByteArray(const std::vector<jbyte>& bytes);
  jbooleanArray newBooleanArray(const std::vector<jboolean>& values);
  jstring newString(const std::u16string& chars);

  // Contents, also of objects the native made.
  std::vector<jbyte> bytes(jbyteArray array) const;
  std::vector<jboolean> booleans(jbooleanArray array) const;
  std::u16string chars(jstring string) const;
  bool isByteArray(jobject object) const;
  bool isString(jobject object) const;
  // Objects made through the function table (NewByteArray, NewStringUTF).
  std::size_t objectsMadeByNative() const { return madeByNative_; }

  // The pending-exception slot.
  void throwNew(const std::string& className);
  bool pending() const { return pending_.has_value(); }
  std::string pendingClass() const { return pending_.value_or(""); }
  void clearPending() { pending_.reset(); }

  const std::vector<Call>& trace() const { return trace_; }
  void clearTrace() { trace_.clear(); }
  std::size_t count(Fn fn) const;

  void plan(std::vector<Fault> faults) { faults_ = std::move(faults); }
  // Faults of the plan that matched a call so far.
  std::size_t faultsFired() const { return fired_; }

  // Back to a fresh VM: no objects, nothing pending, empty trace and plan.
  void reset();

  // For the function table's entries.
  enum Kind : int { kByteArray, kBooleanArray, kString, kClass };
  struct Object {
    Kind kind;
    std::vector<jbyte> bytes;
    std::vector<jboolean> booleans;
    std::u16string chars;
    std::string className;  // kClass: the name FindClass was given
  };
  struct Holder {
    JNIEnv env;
    FakeVM* vm;
  };
  Call& begin(Fn fn, const void* handle);
  bool fires(Action action) const { return current_.has_value() && *current_ == action; }
  void afterCall();
  Object& object(const void* handle, Kind kind, const char* what);
  const Object& object(const void* handle, Kind kind, const char* what) const;
  jobject add(Object object, bool byNative);
  [[noreturn]] static void fail(const std::string& message);

 private:
  Holder holder_;
  std::deque<Object> objects_;
  std::vector<Call> trace_;
  std::vector<Fault> faults_;
  std::optional<std::string> pending_;
  std::optional<Action> current_;
  std::string currentClass_;
  std::size_t fired_ = 0;
  std::size_t madeByNative_ = 0;
  int counts_[kFnCount] = {};
};

// Modified UTF-8 as HotSpot writes it: U+0000 as C0 80, every UTF-16 unit on
// its own (a supplementary character as two 3-byte surrogates).
std::string modifiedUtf8(const std::u16string& chars);
// The reverse, as NewStringUTF reads it; also accepts 4-byte standard UTF-8.
std::u16string decodeModifiedUtf8(const std::string& bytes);

}  // namespace fakejni
