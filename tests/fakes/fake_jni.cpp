#include "fake_jni.h"

#include "event_clock.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>

namespace fakejni {

namespace {

constexpr const char* kFnNames[kFnCount] = {
    "ExceptionCheck",     "GetArrayLength",     "GetByteArrayRegion", "SetBooleanArrayRegion",
    "NewByteArray",       "SetByteArrayRegion", "NewStringUTF",       "GetStringLength",
    "GetStringUTFLength", "GetStringUTFRegion", "FindClass",          "ThrowNew",
};

constexpr const char* kSlotNames[] = {
#define VS_JNI_SLOT(name) #name,
#include "jni_slot_names.inc"
#undef VS_JNI_SLOT
};

constexpr std::size_t kSlots = sizeof(JNINativeInterface_) / sizeof(void*);
static_assert(std::size(kSlotNames) == kSlots, "every slot of the function table has a name");

constexpr bool sameName(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

constexpr std::size_t slotIndex(const char* name) {
  std::size_t i = 0;
  while (i < std::size(kSlotNames) && !sameName(kSlotNames[i], name)) {
    ++i;
  }
  return i;
}

// Every slot the natives must never reach ends the process with its name, so
// that a stray call shows up as a failed test rather than as a wild jump.
[[noreturn]] void trapped(std::size_t slot) {
  static_cast<void>(std::fprintf(stderr,
                                 "FakeVM: unexpected JNI call %s (function table slot %zu)\n",
                                 kSlotNames[slot], slot));
  static_cast<void>(std::fflush(stderr));
  std::abort();
}

// One trap per slot, of the slot's own function type: a call through the
// table is then a well-typed call (UBSan checks the type of indirect calls).
template <typename Slot>
struct Trap;
template <typename R, typename... A>
struct Trap<R(JNICALL*)(JNIEnv*, A...)> {
  template <std::size_t I>
  static R JNICALL fn(JNIEnv* /*env*/, A... /*args*/) {
    trapped(I);
  }
};
template <typename R, typename... A>
struct Trap<R(JNICALL*)(JNIEnv*, A..., ...)> {
  template <std::size_t I>
  static R JNICALL fn(JNIEnv* /*env*/, A... /*args*/, ...) {
    trapped(I);
  }
};

template <std::size_t I, typename Slot>
void fillTrap(Slot& slot) {
  slot = &Trap<Slot>::template fn<I>;
}
// The reserved slots are plain pointers that nothing calls.
template <std::size_t I>
void fillTrap(void*& /*slot*/) {}

FakeVM& vmOf(JNIEnv* env) { return FakeVM::of(env); }

jboolean JNICALL ExceptionCheck(JNIEnv* env) {
  FakeVM& vm = vmOf(env);
  vm.begin(Fn::ExceptionCheck, nullptr);
  const bool pending = vm.pending();
  vm.afterCall();
  return pending ? JNI_TRUE : JNI_FALSE;
}

jsize JNICALL GetArrayLength(JNIEnv* env, jarray array) {
  FakeVM& vm = vmOf(env);
  vm.begin(Fn::GetArrayLength, array);
  jsize length = 0;
  if (vm.isByteArray(array)) {
    length =
        static_cast<jsize>(vm.object(array, FakeVM::kByteArray, "GetArrayLength").bytes.size());
  } else {
    length = static_cast<jsize>(
        vm.object(array, FakeVM::kBooleanArray, "GetArrayLength").booleans.size());
  }
  if (vm.fires(Action::NegativeLength)) {
    length = -1;
  }
  vm.afterCall();
  return length;
}

// The VM's bounds test of every region call: a bad range copies nothing and
// leaves the exception that HotSpot raises.
bool inBounds(FakeVM& vm, jsize start, jsize len, std::size_t size, const char* exception) {
  if (start < 0 || len < 0 ||
      static_cast<std::size_t>(start) + static_cast<std::size_t>(len) > size) {
    vm.throwNew(exception);
    return false;
  }
  return true;
}

void requireBuffer(const void* buf, jsize len, const char* fn) {
  if (buf == nullptr && len > 0) {
    FakeVM::fail(std::string(fn) + " given a null buffer");
  }
}

constexpr const char kArrayBounds[] = "java/lang/ArrayIndexOutOfBoundsException";
constexpr const char kStringBounds[] = "java/lang/StringIndexOutOfBoundsException";

void JNICALL GetByteArrayRegion(JNIEnv* env, jbyteArray array, jsize start, jsize len, jbyte* buf) {
  FakeVM& vm = vmOf(env);
  Call& call = vm.begin(Fn::GetByteArrayRegion, array);
  call.start = start;
  call.len = len;
  call.buf = buf;
  auto& bytes = vm.object(array, FakeVM::kByteArray, "GetByteArrayRegion").bytes;
  requireBuffer(buf, len, "GetByteArrayRegion");
  if (inBounds(vm, start, len, bytes.size(), kArrayBounds) && len > 0) {
    std::memcpy(buf, bytes.data() + start, static_cast<std::size_t>(len));
    call.data.assign(buf, buf + len);
  }
  vm.afterCall();
}

void JNICALL SetByteArrayRegion(JNIEnv* env, jbyteArray array, jsize start, jsize len,
                                const jbyte* buf) {
  FakeVM& vm = vmOf(env);
  Call& call = vm.begin(Fn::SetByteArrayRegion, array);
  call.start = start;
  call.len = len;
  call.buf = buf;
  auto& bytes = vm.object(array, FakeVM::kByteArray, "SetByteArrayRegion").bytes;
  requireBuffer(buf, len, "SetByteArrayRegion");
  if (inBounds(vm, start, len, bytes.size(), kArrayBounds) && len > 0) {
    std::memcpy(bytes.data() + start, buf, static_cast<std::size_t>(len));
    call.data.assign(buf, buf + len);
  }
  vm.afterCall();
}

void JNICALL SetBooleanArrayRegion(JNIEnv* env, jbooleanArray array, jsize start, jsize len,
                                   const jboolean* buf) {
  FakeVM& vm = vmOf(env);
  Call& call = vm.begin(Fn::SetBooleanArrayRegion, array);
  call.start = start;
  call.len = len;
  call.buf = buf;
  auto& values = vm.object(array, FakeVM::kBooleanArray, "SetBooleanArrayRegion").booleans;
  requireBuffer(buf, len, "SetBooleanArrayRegion");
  if (inBounds(vm, start, len, values.size(), kArrayBounds) && len > 0) {
    std::memcpy(values.data() + start, buf, static_cast<std::size_t>(len));
    for (jsize i = 0; i < len; ++i) {
      call.data.push_back(static_cast<jbyte>(buf[i]));
    }
  }
  vm.afterCall();
}

// The two allocating calls share their failure modes.
bool allocationFails(FakeVM& vm) {
  if (vm.fires(Action::NullNoException)) {
    return true;
  }
  if (vm.fires(Action::NullWithException)) {
    vm.throwNew(Fault::kOOM);
    return true;
  }
  return false;
}

jbyteArray JNICALL NewByteArray(JNIEnv* env, jsize len) {
  FakeVM& vm = vmOf(env);
  Call& call = vm.begin(Fn::NewByteArray, nullptr);
  call.len = len;
  jbyteArray result = nullptr;
  if (len < 0) {
    vm.throwNew("java/lang/NegativeArraySizeException");
  } else if (!allocationFails(vm)) {
    FakeVM::Object o{
        FakeVM::kByteArray, std::vector<jbyte>(static_cast<std::size_t>(len)), {}, {}, {}};
    result = static_cast<jbyteArray>(vm.add(std::move(o), true));
  }
  vm.afterCall();
  return result;
}

jstring JNICALL NewStringUTF(JNIEnv* env, const char* text) {
  FakeVM& vm = vmOf(env);
  Call& call = vm.begin(Fn::NewStringUTF, nullptr);
  if (text == nullptr) {
    FakeVM::fail("NewStringUTF given a null text");
  }
  call.text = text;
  call.buf = text;
  jstring result = nullptr;
  if (!allocationFails(vm)) {
    FakeVM::Object o{FakeVM::kString, {}, {}, decodeModifiedUtf8(text), {}};
    result = static_cast<jstring>(vm.add(std::move(o), true));
  }
  vm.afterCall();
  return result;
}

jsize JNICALL GetStringLength(JNIEnv* env, jstring string) {
  FakeVM& vm = vmOf(env);
  vm.begin(Fn::GetStringLength, string);
  const auto n =
      static_cast<jsize>(vm.object(string, FakeVM::kString, "GetStringLength").chars.size());
  vm.afterCall();
  return n;
}

jsize JNICALL GetStringUTFLength(JNIEnv* env, jstring string) {
  FakeVM& vm = vmOf(env);
  vm.begin(Fn::GetStringUTFLength, string);
  auto n = static_cast<jsize>(
      modifiedUtf8(vm.object(string, FakeVM::kString, "GetStringUTFLength").chars).size());
  if (vm.fires(Action::NegativeLength)) {
    n = -1;
  }
  vm.afterCall();
  return n;
}

// Like HotSpot, the bytes are followed by a terminating NUL, so buf needs one
// byte more than the UTF-8 length of the range.
void JNICALL GetStringUTFRegion(JNIEnv* env, jstring string, jsize start, jsize len, char* buf) {
  FakeVM& vm = vmOf(env);
  Call& call = vm.begin(Fn::GetStringUTFRegion, string);
  call.start = start;
  call.len = len;
  call.buf = buf;
  const auto& chars = vm.object(string, FakeVM::kString, "GetStringUTFRegion").chars;
  if (buf == nullptr) {
    FakeVM::fail("GetStringUTFRegion given a null buffer");
  }
  if (inBounds(vm, start, len, chars.size(), kStringBounds)) {
    const std::string utf =
        modifiedUtf8(chars.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(len)));
    std::memcpy(buf, utf.data(), utf.size());
    buf[utf.size()] = '\0';
    call.data.assign(utf.begin(), utf.end());
  }
  vm.afterCall();
}

// Each name gets a class object of its own, as a local reference would.
jclass JNICALL FindClass(JNIEnv* env, const char* name) {
  FakeVM& vm = vmOf(env);
  Call& call = vm.begin(Fn::FindClass, nullptr);
  if (name == nullptr) {
    FakeVM::fail("FindClass given a null name");
  }
  call.text = name;
  jclass result = nullptr;
  if (!allocationFails(vm)) {
    FakeVM::Object o{FakeVM::kClass, {}, {}, {}, name};
    result = static_cast<jclass>(vm.add(std::move(o), false));
  }
  vm.afterCall();
  return result;
}

jint JNICALL ThrowNew(JNIEnv* env, jclass clazz, const char* message) {
  FakeVM& vm = vmOf(env);
  Call& call = vm.begin(Fn::ThrowNew, clazz);
  call.text = message == nullptr ? "" : message;
  vm.throwNew(vm.object(clazz, FakeVM::kClass, "ThrowNew").className);
  vm.afterCall();
  return 0;
}

const JNINativeInterface_& functionTable() {
  static const JNINativeInterface_ table = [] {
    JNINativeInterface_ t{};
#define VS_JNI_SLOT(name) fillTrap<slotIndex(#name)>(t.name);
#include "jni_slot_names.inc"
#undef VS_JNI_SLOT
    t.ExceptionCheck = &ExceptionCheck;
    t.GetArrayLength = &GetArrayLength;
    t.GetByteArrayRegion = &GetByteArrayRegion;
    t.SetBooleanArrayRegion = &SetBooleanArrayRegion;
    t.NewByteArray = &NewByteArray;
    t.SetByteArrayRegion = &SetByteArrayRegion;
    t.NewStringUTF = &NewStringUTF;
    t.GetStringLength = &GetStringLength;
    t.GetStringUTFLength = &GetStringUTFLength;
    t.GetStringUTFRegion = &GetStringUTFRegion;
    t.FindClass = &FindClass;
    t.ThrowNew = &ThrowNew;
    return t;
  }();
  return table;
}

void appendUnit(std::string& out, char16_t c) {
  const auto u = static_cast<unsigned>(c);
  if (u != 0 && u < 0x80) {
    out.push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (u >> 6)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (u >> 12)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
}

}  // namespace

const char* fnName(Fn fn) { return kFnNames[static_cast<int>(fn)]; }

bool Call::operator==(const Call& o) const {
  return fn == o.fn && handle == o.handle && start == o.start && len == o.len && buf == o.buf &&
         text == o.text && data == o.data && pendingBefore == o.pendingBefore;
}

std::string describe(const Call& call) {
  std::ostringstream s;
  s << fnName(call.fn) << "(";
  switch (call.fn) {
    case Fn::ExceptionCheck:
      break;
    case Fn::GetArrayLength:
    case Fn::GetStringLength:
    case Fn::GetStringUTFLength:
      s << call.handle;
      break;
    case Fn::NewByteArray:
      s << call.len;
      break;
    case Fn::NewStringUTF:
    case Fn::FindClass:
      s << '"' << call.text << '"';
      break;
    case Fn::ThrowNew:
      s << call.handle << ", \"" << call.text << '"';
      break;
    default:
      s << call.handle << ", " << call.start << ", " << call.len << ", " << call.buf;
  }
  s << ")" << (call.pendingBefore ? " [pending]" : "");
  return s.str();
}

std::string describe(const std::vector<Call>& trace) {
  std::string out;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    out += "  #" + std::to_string(i) + " " + describe(trace[i]) + "\n";
  }
  return out;
}

const char* actionName(Action action) {
  switch (action) {
    case Action::PendBefore:
      return "PendBefore";
    case Action::RaiseFromCall:
      return "RaiseFromCall";
    case Action::NegativeLength:
      return "NegativeLength";
    case Action::NullNoException:
      return "NullNoException";
    case Action::NullWithException:
      return "NullWithException";
  }
  return "?";
}

std::vector<Action> applicableActions(Fn fn) {
  std::vector<Action> actions{Action::PendBefore};
  if (fn != Fn::ExceptionCheck) {
    actions.push_back(Action::RaiseFromCall);
  }
  if (fn == Fn::GetArrayLength || fn == Fn::GetStringUTFLength) {
    actions.push_back(Action::NegativeLength);
  }
  if (fn == Fn::NewByteArray || fn == Fn::NewStringUTF || fn == Fn::FindClass) {
    actions.push_back(Action::NullNoException);
    actions.push_back(Action::NullWithException);
  }
  return actions;
}

std::string describe(const Fault& fault) {
  std::string where = fault.index
                          ? "call #" + std::to_string(*fault.index)
                          : std::string(fnName(*fault.fn)) + "[" + std::to_string(fault.nth) + "]";
  return std::string(actionName(fault.action)) + " at " + where;
}

FakeVM::FakeVM() : holder_{} {
  holder_.env.functions = &functionTable();
  holder_.vm = this;
}

FakeVM::~FakeVM() = default;

FakeVM& FakeVM::of(JNIEnv* env) {
  if (env == nullptr || env->functions != &functionTable()) {
    fail("a JNIEnv that is not a FakeVM's");
  }
  return *reinterpret_cast<Holder*>(env)->vm;
}

jobject FakeVM::add(Object o, bool byNative) {
  objects_.push_back(std::move(o));
  if (byNative) {
    ++madeByNative_;
  }
  return reinterpret_cast<jobject>(&objects_.back());
}

jbyteArray FakeVM::newByteArray(const std::vector<jbyte>& bytes) {
  return static_cast<jbyteArray>(add(Object{kByteArray, bytes, {}, {}, {}}, false));
}

jbooleanArray FakeVM::newBooleanArray(const std::vector<jboolean>& values) {
  return static_cast<jbooleanArray>(add(Object{kBooleanArray, {}, values, {}, {}}, false));
}

jstring FakeVM::newString(const std::u16string& chars) {
  return static_cast<jstring>(add(Object{kString, {}, {}, chars, {}}, false));
}

FakeVM::Object& FakeVM::object(const void* handle, Kind kind, const char* what) {
  return const_cast<Object&>(static_cast<const FakeVM*>(this)->object(handle, kind, what));
}

const FakeVM::Object& FakeVM::object(const void* handle, Kind kind, const char* what) const {
  static constexpr const char* kKinds[] = {"byte[]", "boolean[]", "String"};
  for (const Object& o : objects_) {
    if (&o == handle) {
      if (o.kind != kind) {
        fail(std::string(what) + " given a " + kKinds[o.kind] + " where a " + kKinds[kind] +
             " belongs");
      }
      return o;
    }
  }
  std::ostringstream s;
  s << what << " given " << handle << ", which is no object of this VM";
  fail(s.str());
}

bool FakeVM::isByteArray(jobject o) const {
  for (const Object& each : objects_) {
    if (&each == static_cast<const void*>(o)) {
      return each.kind == kByteArray;
    }
  }
  return false;
}

bool FakeVM::isString(jobject o) const {
  for (const Object& each : objects_) {
    if (&each == static_cast<const void*>(o)) {
      return each.kind == kString;
    }
  }
  return false;
}

std::vector<jbyte> FakeVM::bytes(jbyteArray array) const {
  return object(array, kByteArray, "bytes()").bytes;
}

std::vector<jboolean> FakeVM::booleans(jbooleanArray array) const {
  return object(array, kBooleanArray, "booleans()").booleans;
}

std::u16string FakeVM::chars(jstring string) const {
  return object(string, kString, "chars()").chars;
}

void FakeVM::throwNew(const std::string& className) {
  // Like Throw, a new exception replaces one already pending.
  pending_ = className;
}

std::size_t FakeVM::count(Fn fn) const {
  std::size_t n = 0;
  for (const Call& c : trace_) {
    n += c.fn == fn ? 1 : 0;
  }
  return n;
}

void FakeVM::reset() {
  objects_.clear();
  trace_.clear();
  faults_.clear();
  pending_.reset();
  current_.reset();
  fired_ = 0;
  madeByNative_ = 0;
  std::fill(std::begin(counts_), std::end(counts_), 0);
}

Call& FakeVM::begin(Fn fn, const void* handle) {
  const std::size_t index = trace_.size();
  const int nth = counts_[static_cast<int>(fn)]++;
  current_.reset();
  for (const Fault& f : faults_) {
    const bool hit = f.index ? *f.index == index
                             : (f.fn && *f.fn == fn && f.nth == static_cast<std::size_t>(nth));
    if (hit) {
      current_ = f.action;
      currentClass_ = f.exceptionClass;
      ++fired_;
      break;
    }
  }
  if (fires(Action::PendBefore)) {
    throwNew(currentClass_);
  }
  Call call;
  call.fn = fn;
  call.handle = handle;
  call.pendingBefore = pending();
  call.seq = fakes::nextEvent();
  trace_.push_back(std::move(call));
  return trace_.back();
}

void FakeVM::afterCall() {
  if (fires(Action::RaiseFromCall)) {
    throwNew(currentClass_);
  }
  current_.reset();
}

void FakeVM::fail(const std::string& message) {
  static_cast<void>(std::fprintf(stderr, "FakeVM: %s\n", message.c_str()));
  static_cast<void>(std::fflush(stderr));
  std::abort();
}

std::string modifiedUtf8(const std::u16string& chars) {
  std::string out;
  for (char16_t c : chars) {
    appendUnit(out, c);
  }
  return out;
}

std::u16string decodeModifiedUtf8(const std::string& bytes) {
  std::u16string out;
  const auto at = [&](std::size_t i) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[i]));
  };
  const auto cont = [&](std::size_t i) { return i < bytes.size() && (at(i) & 0xC0) == 0x80; };
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned b = at(i);
    if (b < 0x80) {
      out.push_back(static_cast<char16_t>(b));
      i += 1;
    } else if ((b & 0xE0) == 0xC0 && cont(i + 1)) {
      out.push_back(static_cast<char16_t>(((b & 0x1F) << 6) | (at(i + 1) & 0x3F)));
      i += 2;
    } else if ((b & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
      out.push_back(static_cast<char16_t>(((b & 0x0F) << 12) | ((at(i + 1) & 0x3F) << 6) |
                                          (at(i + 2) & 0x3F)));
      i += 3;
    } else if ((b & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      const unsigned cp = ((b & 0x07) << 18) | ((at(i + 1) & 0x3F) << 12) |
                          ((at(i + 2) & 0x3F) << 6) | (at(i + 3) & 0x3F);
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      i += 4;
    } else {
      out.push_back(u'\uFFFD');
      i += 1;
    }
  }
  return out;
}

}  // namespace fakejni
