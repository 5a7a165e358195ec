/*
 * Stands in for the crypto library: it defines the key classes and functions of veilsmith.h, does
 * no cryptography, and answers from a Script that the test sets. Each call is stored as a Call,
 * with its arguments and a number from the shared event clock, for the test to read back. Script,
 * records and the count of live keys sit in one State behind a mutex. Most public methods are thin
 * and pass an Op and pointers to Script members to a few shared templates. The hex conversions do
 * real work unless the script overrides them.
 */
#include "fake_crypto.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>

#include "crypto_api/veilsmith.h"
#include "event_clock.h"

// The fake keys keep no key material. ready is the verdict of the latest init, false until one has
// run, and is copied into later records as keyReady. The other Impl types work the same way.
struct VSDSA::Key::Impl {
  bool ready = false;
};
struct VSECC::Key::Impl {
  bool ready = false;
};
struct VSAsymKey::Impl {
  bool ready = false;
};
struct VSECC::PublicKey::Impl {
  bool ready = false;
};
struct VSDSA::PrivateKey::Impl {
  bool ready = false;
};

namespace fakecrypto {

namespace {

// mutex guards the other members. live is the number of keys constructed less those destroyed
// since the last reset.
struct State {
  std::mutex mutex;
  Script script;
  std::vector<Call> calls;
  int live = 0;
};

// Built on first use, which C++ makes safe between threads, so it is there even for a call made
// during static initialisation.
State& state() {
  static State s;
  return s;
}

// A null pointer gives an empty copy whatever n says; the record's len still keeps the length that
// the caller passed.
std::vector<unsigned char> copy(const unsigned char* p, unsigned int n) {
  if (p == nullptr) {
    return {};
  }
  return std::vector<unsigned char>(p, p + n);
}

// Records one call; the lock is held only while the record is appended.
void record(Call call) {
  // The number is taken before the lock, so with several threads the list may be out of seq order:
  // one thread draws 5, another draws 6 and appends first. Compare seq, not position, across
  // threads.
  call.seq = fakes::nextEvent();
  State& s = state();
  const std::lock_guard<std::mutex> hold(s.mutex);
  s.calls.push_back(std::move(call));
}

// Returns a copy, so a fake call that takes it once works from one consistent script to its end.
Script current() {
  State& s = state();
  const std::lock_guard<std::mutex> hold(s.mutex);
  return s.script;
}

void construct(Op op, const void* object) {
  {
    // The inner scope ends the lock before record, which takes the same mutex; std::mutex is not
    // recursive, so holding it on would deadlock.
    const std::lock_guard<std::mutex> hold(state().mutex);
    ++state().live;
  }
  Call c;
  c.op = op;
  c.object = object;
  record(c);
}

// The recorded object pointer is an identity only. The key is gone when a test reads the record,
// and a later key may get the same address.
void destroy(Op op, const void* object) {
  {
    const std::lock_guard<std::mutex> hold(state().mutex);
    --state().live;
  }
  Call c;
  c.op = op;
  c.object = object;
  record(c);
}

// Every key init watches the bytes it was given, so a test can ask afterwards
// whether their storage was wiped before it went back to the heap.
bool init(Op op, const void* object, const unsigned char* bytes, unsigned int length,
          bool verdict) {
  Call c;
  c.op = op;
  c.object = object;
  c.ptr = bytes;
  c.len = length;
  // The bytes are copied during the call because the caller may wipe or free its buffer
  // afterwards, when ptr can no longer be read.
  c.bytes = copy(bytes, length);
  c.watch = HeapWatch::watch(bytes, length);
  record(std::move(c));
  return verdict;
}

// A key's init: its verdict comes from the script and stays with the key.
template <typename Key>
bool initKey(Op op, Key* key, const unsigned char* bytes, unsigned int length,
             bool Script::*verdict) {
  // A failed init on a key that was ready makes it unready again, since the new verdict replaces
  // the old one.
  key->impl()->ready = init(op, key, bytes, length, current().*verdict);
  return key->impl()->ready;
}

// The call of a sign or verify on key, with the data it was given.
template <typename Key>
Call keyedCall(Op op, const Key& key, const unsigned char* data, unsigned int dataLength) {
  Call c;
  c.op = op;
  c.object = &key;
  // A key that is not ready is noted here, not refused: the scripted answer is given all the same,
  // and the test finds the misuse in the record.
  c.keyReady = key.impl()->ready;
  c.ptr = data;
  c.len = dataLength;
  c.bytes = copy(data, dataLength);
  return c;
}

// A verify answers with the script's result, its verdict written to *holds.
template <typename Key>
bool verifyCall(Op op, const Key& key, const unsigned char* data, unsigned int dataLength,
                const unsigned char* signature, unsigned int signatureLength, bool* holds,
                bool Script::*verdict, bool Script::*result) {
  const Script s = current();
  Call c = keyedCall(op, key, data, dataLength);
  c.ptr2 = signature;
  c.len2 = signatureLength;
  c.bytes2 = copy(signature, signatureLength);
  c.out = holds;
  // For a verify, "empty" means that *holds was false on entry. It has to be read before the
  // verdict is written below; a null holds counts as not empty.
  c.outEmptyOnEntry = holds != nullptr && !*holds;
  record(std::move(c));
  // The verdict is written even when the result is false, so a script can pair a failed call with
  // holds true and show whether the caller checks the return value first.
  if (holds != nullptr) {
    *holds = s.*verdict;
  }
  return s.*result;
}

// A sign answers with the script's result, the scripted signature written out.
template <typename Key>
bool signCall(Op op, const Key& key, const unsigned char* data, unsigned int dataLength,
              std::vector<unsigned char>* signature, std::vector<unsigned char> Script::*answer,
              bool Script::*result) {
  const Script s = current();
  Call c = keyedCall(op, key, data, dataLength);
  c.out = signature;
  c.outEmptyOnEntry = signature != nullptr && signature->empty();
  record(std::move(c));
  // The signature replaces whatever the vector held, and is written even when the scripted result
  // is false.
  if (signature != nullptr) {
    *signature = s.*answer;
  }
  return s.*result;
}

// Takes either letter case, so 'c' and 'C' both give 12; anything else, the terminating zero byte
// included, gives -1.
int hexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

}  // namespace

// The names are indexed by the enum's value, so they must stand in the order of Op. The assertion
// catches a missing or extra name, but not two that are swapped.
const char* opName(Op op) {
  static constexpr const char* kNames[] = {
      "DSACtor",         "DSAInit",         "DSAVerify",     "DSADtor",     "ECCCtor",
      "ECCInit",         "ECCSign",         "ECCDtor",       "AsymCtor",    "AsymInitPublic",
      "AsymInitPrivate", "AsymType",        "AsymDtor",      "Bin2Hex",     "Hex2Bin",
      "ECPubCtor",       "ECPubInit",       "ECCVerify",     "ECPubDtor",   "DSAPrivCtor",
      "DSAPrivInit",     "DSASign",         "DSAPrivDtor",   "ServedCurve", "DSAVerifyDigest",
      "ECCSignDigest",   "ECCVerifyDigest", "DSASignDigest",
  };
  static_assert(std::size(kNames) == static_cast<std::size_t>(Op::DSASignDigest) + 1,
                "one name per Op");
  return kNames[static_cast<int>(op)];
}

// Gives for example "{ECCCtor, ECCInit}", and "{}" for an empty list.
std::string describe(const std::vector<Op>& ops) {
  std::string out;
  for (Op op : ops) {
    out += out.empty() ? "" : ", ";
    out += opName(op);
  }
  return "{" + out + "}";
}

// Hands out the script itself without the lock, so a test should change it only while no other
// thread is calling the fake.
Script& script() { return state().script; }

// A copy taken under the lock: calls recorded later do not appear in it, and it stays valid after
// a reset.
std::vector<Call> calls() {
  const std::lock_guard<std::mutex> hold(state().mutex);
  return state().calls;
}

std::vector<Op> ops() {
  std::vector<Op> out;
  for (const Call& c : calls()) {
    out.push_back(c.op);
  }
  return out;
}

std::size_t count(Op op) {
  std::size_t n = 0;
  for (const Call& c : calls()) {
    n += c.op == op ? 1 : 0;
  }
  return n;
}

int liveKeys() {
  const std::lock_guard<std::mutex> hold(state().mutex);
  return state().live;
}

// To be called while no fake key is alive: live restarts at 0, so a key that outlives the reset
// would take it to -1 when destroyed. The event clock is not reset, so seq values go on rising
// from one test to the next.
void reset() {
  const std::lock_guard<std::mutex> hold(state().mutex);
  state().script = Script{};
  state().calls.clear();
  state().live = 0;
  HeapWatch::clear();
}

// There is no sensible Call to return when the count is not one, so it prints the calls that were
// made and ends the process.
Call Session::only(Op op) const {
  std::vector<Call> found;
  for (const Call& c : calls()) {
    if (c.op == op) {
      found.push_back(c);
    }
  }
  if (found.size() != 1) {
    static_cast<void>(
        std::fprintf(stderr, "fakecrypto: %zu calls of %s where one was expected; calls: %s\n",
                     found.size(), opName(op), describe(ops()).c_str()));
    std::abort();
  }
  return found.front();
}

}  // namespace fakecrypto

using fakecrypto::Call;
using fakecrypto::Op;

// impl_ is set before the body runs, so the key has its state by the time it is recorded. The
// other constructors follow the same pattern.
VSDSA::Key::Key() : impl_(new Impl) { fakecrypto::construct(Op::DSACtor, this); }
VSDSA::Key::~Key() {
  fakecrypto::destroy(Op::DSADtor, this);
  delete impl_;
}
bool VSDSA::Key::initToPublicKey(const unsigned char* bytes, unsigned int length) {
  return fakecrypto::initKey(Op::DSAInit, this, bytes, length, &fakecrypto::Script::dsaInit);
}

bool VSDSA::verify(const Key& key, const unsigned char* data, unsigned int dataLength,
                   const unsigned char* signature, unsigned int signatureLength, bool* holds) {
  return fakecrypto::verifyCall(Op::DSAVerify, key, data, dataLength, signature, signatureLength,
                                holds, &fakecrypto::Script::verifyHolds,
                                &fakecrypto::Script::verifyResult);
}

VSECC::Key::Key() : impl_(new Impl) { fakecrypto::construct(Op::ECCCtor, this); }
VSECC::Key::~Key() {
  fakecrypto::destroy(Op::ECCDtor, this);
  delete impl_;
}
bool VSECC::Key::initToPrivateKey(const unsigned char* bytes, unsigned int length) {
  return fakecrypto::initKey(Op::ECCInit, this, bytes, length, &fakecrypto::Script::eccInit);
}

bool VSECC::sign(const Key& key, const unsigned char* data, unsigned int dataLength,
                 std::vector<unsigned char>* signature) {
  return fakecrypto::signCall(Op::ECCSign, key, data, dataLength, signature,
                              &fakecrypto::Script::signature, &fakecrypto::Script::signResult);
}

VSAsymKey::VSAsymKey() : impl_(new Impl) { fakecrypto::construct(Op::AsymCtor, this); }
VSAsymKey::~VSAsymKey() {
  fakecrypto::destroy(Op::AsymDtor, this);
  delete impl_;
}
bool VSAsymKey::initToPublicKey(const unsigned char* bytes, unsigned int length) {
  return fakecrypto::initKey(Op::AsymInitPublic, this, bytes, length,
                             &fakecrypto::Script::asymInitPublic);
}
bool VSAsymKey::initToPrivateKey(const unsigned char* bytes, unsigned int length) {
  return fakecrypto::initKey(Op::AsymInitPrivate, this, bytes, length,
                             &fakecrypto::Script::asymInitPrivate);
}
// The scripted type is returned whether or not an init succeeded; keyReady in the record shows
// which it was.
int VSAsymKey::type() const {
  Call c;
  c.op = Op::AsymType;
  c.object = this;
  c.keyReady = impl_->ready;
  fakecrypto::record(std::move(c));
  return fakecrypto::current().type;
}

bool VSHex::bin2hex(const unsigned char* bytes, unsigned int length, std::vector<char>* text) {
  const fakecrypto::Script s = fakecrypto::current();
  Call c;
  c.op = Op::Bin2Hex;
  c.ptr = bytes;
  c.len = length;
  c.bytes = fakecrypto::copy(bytes, length);
  c.out = text;
  c.outEmptyOnEntry = text != nullptr && text->empty();
  fakecrypto::record(std::move(c));
  // The call is recorded before this refusal, so a test still sees a call made with a null output.
  if (text == nullptr) {
    return false;
  }
  // A scripted text replaces the vector's contents, terminator or not, exactly as the script gives
  // it. The real conversion below appends instead.
  if (s.hexText) {
    *text = *s.hexText;
  } else {
    static constexpr char kDigits[] = "0123456789abcdef";
    // High half first: 0x3c gives '3' from 0x3c >> 4 and 'c' from 0x3c & 0xF. With the closing
    // zero byte, n input bytes add 2n + 1 chars.
    for (unsigned int i = 0; i < length; ++i) {
      text->push_back(kDigits[bytes[i] >> 4]);
      text->push_back(kDigits[bytes[i] & 0xF]);
    }
    text->push_back('\0');
  }
  return s.bin2hexResult;
}

bool VSHex::hex2bin(const char* text, std::vector<unsigned char>* bytes) {
  const fakecrypto::Script s = fakecrypto::current();
  Call c;
  c.op = Op::Hex2Bin;
  c.ptr = reinterpret_cast<const unsigned char*>(text);
  if (text != nullptr) {
    c.text = text;
    c.len = static_cast<unsigned int>(c.text.size());
    // len leaves out the terminating zero while bytes includes it, so for "0a" len is 2 and bytes
    // holds 3.
    c.bytes = fakecrypto::copy(c.ptr, c.len + 1);  // with the zero byte
  }
  c.out = bytes;
  c.outEmptyOnEntry = bytes != nullptr && bytes->empty();
  fakecrypto::record(std::move(c));
  if (bytes == nullptr || text == nullptr) {
    return false;
  }
  // Either scripted value switches off the decoding, and the one left unset gets a default: bytes
  // alone answer true, a result alone empties the output.
  if (s.hex2binBytes || s.hex2binResult) {
    *bytes = s.hex2binBytes.value_or(std::vector<unsigned char>{});
    return s.hex2binResult.value_or(true);
  }
  // An odd length is refused before anything is written, while an empty text succeeds and adds no
  // byte.
  const std::size_t n = std::strlen(text);
  if (n % 2 != 0) {
    return false;
  }
  for (std::size_t i = 0; i < n; i += 2) {
    const int hi = fakecrypto::hexDigit(text[i]);
    const int lo = fakecrypto::hexDigit(text[i + 1]);
    // Pairs decoded before the bad digit stay in the output: "0azz" leaves the byte 0x0a and
    // returns false.
    if (hi < 0 || lo < 0) {
      return false;
    }
    bytes->push_back(static_cast<unsigned char>(hi * 16 + lo));
  }
  return true;
}

VSECC::PublicKey::PublicKey() : impl_(new Impl) { fakecrypto::construct(Op::ECPubCtor, this); }
VSECC::PublicKey::~PublicKey() {
  fakecrypto::destroy(Op::ECPubDtor, this);
  delete impl_;
}
bool VSECC::PublicKey::initToPublicKey(const unsigned char* bytes, unsigned int length) {
  return fakecrypto::initKey(Op::ECPubInit, this, bytes, length, &fakecrypto::Script::ecPubInit);
}

bool VSECC::verify(const PublicKey& key, const unsigned char* data, unsigned int dataLength,
                   const unsigned char* signature, unsigned int signatureLength, bool* holds) {
  return fakecrypto::verifyCall(Op::ECCVerify, key, data, dataLength, signature, signatureLength,
                                holds, &fakecrypto::Script::eccVerifyHolds,
                                &fakecrypto::Script::eccVerifyResult);
}

VSDSA::PrivateKey::PrivateKey() : impl_(new Impl) { fakecrypto::construct(Op::DSAPrivCtor, this); }
VSDSA::PrivateKey::~PrivateKey() {
  fakecrypto::destroy(Op::DSAPrivDtor, this);
  delete impl_;
}
bool VSDSA::PrivateKey::initToPrivateKey(const unsigned char* bytes, unsigned int length) {
  return fakecrypto::initKey(Op::DSAPrivInit, this, bytes, length,
                             &fakecrypto::Script::dsaPrivInit);
}

bool VSDSA::sign(const PrivateKey& key, const unsigned char* data, unsigned int dataLength,
                 std::vector<unsigned char>* signature) {
  return fakecrypto::signCall(Op::DSASign, key, data, dataLength, signature,
                              &fakecrypto::Script::dsaSignature,
                              &fakecrypto::Script::dsaSignResult);
}

// Shares its scripted verdict and result with verify, so only the recorded Op tells which of the
// two was called. The other digest forms share with their data forms in the same way.
bool VSDSA::verifyDigest(const Key& key, const unsigned char* digest, unsigned int digestLength,
                         const unsigned char* signature, unsigned int signatureLength,
                         bool* holds) {
  return fakecrypto::verifyCall(Op::DSAVerifyDigest, key, digest, digestLength, signature,
                                signatureLength, holds, &fakecrypto::Script::verifyHolds,
                                &fakecrypto::Script::verifyResult);
}

bool VSECC::signDigest(const Key& key, const unsigned char* digest, unsigned int digestLength,
                       std::vector<unsigned char>* signature) {
  return fakecrypto::signCall(Op::ECCSignDigest, key, digest, digestLength, signature,
                              &fakecrypto::Script::signature, &fakecrypto::Script::signResult);
}

bool VSECC::verifyDigest(const PublicKey& key, const unsigned char* digest,
                         unsigned int digestLength, const unsigned char* signature,
                         unsigned int signatureLength, bool* holds) {
  return fakecrypto::verifyCall(Op::ECCVerifyDigest, key, digest, digestLength, signature,
                                signatureLength, holds, &fakecrypto::Script::eccVerifyHolds,
                                &fakecrypto::Script::eccVerifyResult);
}

bool VSDSA::signDigest(const PrivateKey& key, const unsigned char* digest,
                       unsigned int digestLength, std::vector<unsigned char>* signature) {
  return fakecrypto::signCall(Op::DSASignDigest, key, digest, digestLength, signature,
                              &fakecrypto::Script::dsaSignature,
                              &fakecrypto::Script::dsaSignResult);
}

// Lets a caller walk the scripted list until the answer is false: with two curves, indexes 0 and 1
// succeed and 2 ends the walk.
bool VSECC::servedCurve(unsigned int index, ServedCurve* curve) {
  const fakecrypto::Script s = fakecrypto::current();
  fakecrypto::Call c;
  c.op = fakecrypto::Op::ServedCurve;
  // The record carries the index in len; no bytes are involved.
  c.len = index;
  c.out = curve;
  fakecrypto::record(std::move(c));
  // Past the end, *curve is left untouched. For an index within the list, curve must point to an
  // object to fill.
  if (index >= s.servedCurves.size()) return false;
  *curve = s.servedCurves[index];
  return true;
}
