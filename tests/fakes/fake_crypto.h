// A scripted stand-in for the crypto library: every symbol of
// crypto_api/veilsmith.h, answering from a per-test script and recording each
// call with the pointers, lengths and bytes it was given.
//
//   fakecrypto::Session lib;              // fresh script and record
//   lib.script().dsaInit = false;         // the next initToPublicKey says no
//   EXPECT_EQ(lib.ops(), (std::vector<fakecrypto::Op>{Op::DSACtor, Op::DSAInit, Op::DSADtor}));
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "crypto_api/veilsmith.h"
#include "heap_watch.h"

namespace fakecrypto {

enum class Op : int {
  DSACtor,
  DSAInit,  // VSDSA::Key::initToPublicKey
  DSAVerify,
  DSADtor,
  ECCCtor,
  ECCInit,  // VSECC::Key::initToPrivateKey
  ECCSign,
  ECCDtor,
  AsymCtor,
  AsymInitPublic,
  AsymInitPrivate,
  AsymType,
  AsymDtor,
  Bin2Hex,
  Hex2Bin,
  ECPubCtor,
  ECPubInit,  // VSECC::PublicKey::initToPublicKey
  ECCVerify,
  ECPubDtor,
  DSAPrivCtor,
  DSAPrivInit,  // VSDSA::PrivateKey::initToPrivateKey
  DSASign,
  DSAPrivDtor,
  ServedCurve,  // VSECC::servedCurve
  // The digest entry points; each answers from its message twin's script.
  DSAVerifyDigest,
  ECCSignDigest,
  ECCVerifyDigest,
  DSASignDigest,
};
const char* opName(Op op);
std::string describe(const std::vector<Op>& ops);

// The library's answers. The defaults make every operation succeed.
struct Script {
  bool dsaInit = true;
  bool verifyResult = true;
  bool verifyHolds = true;  // what verify writes to *holds
  bool eccInit = true;
  bool signResult = true;
  std::vector<unsigned char> signature{0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x02};
  bool asymInitPublic = true;
  bool asymInitPrivate = true;
  int type = 116;
  bool bin2hexResult = true;
  // What bin2hex leaves in the vector; unset: lower-case hex of the input and a 0.
  std::optional<std::vector<char>> hexText;
  // hex2bin's answer and bytes; unset: decode the text, false when it is no hex.
  std::optional<bool> hex2binResult;
  std::optional<std::vector<unsigned char>> hex2binBytes;
  bool ecPubInit = true;
  bool eccVerifyResult = true;
  bool eccVerifyHolds = true;  // what VSECC::verify writes to *holds
  bool dsaPrivInit = true;
  bool dsaSignResult = true;
  std::vector<unsigned char> dsaSignature{0x30, 0x06, 0x02, 0x01, 0x03, 0x02, 0x01, 0x04};
  // The list VSECC::servedCurve reads out: one curve with a NIST name, one without.
  std::vector<VSECC::ServedCurve> servedCurves{{"curveA", "P-1", "1.2.3.4", 224},
                                               {"curveB", nullptr, "1.2.3.5.6", 521}};
};

// One library call as it arrived.
struct Call {
  Op op = Op::DSACtor;
  const void* object = nullptr;         // the key object (this, or the key argument)
  bool keyReady = false;                // for verify/sign/type: the key had been accepted
  const unsigned char* ptr = nullptr;   // data, digest, key bytes or input
  unsigned int len = 0;                 // servedCurve: the index asked for
  std::vector<unsigned char> bytes;     // a copy of ptr[0..len)
  const unsigned char* ptr2 = nullptr;  // verify's signature
  unsigned int len2 = 0;
  std::vector<unsigned char> bytes2;
  std::string text;                        // hex2bin's text, up to its zero byte
  const void* out = nullptr;               // output vector or flag
  bool outEmptyOnEntry = true;             // output vector empty / *holds false on entry
  HeapWatch::Id watch = HeapWatch::kNone;  // key inits: the key bytes' storage
  long seq = 0;                            // fakes::eventClock stamp
};

// The record of all calls since the last reset, and the script they follow.
// Global (behind a lock), so natives on any thread reach the same script.
Script& script();
std::vector<Call> calls();
std::vector<Op> ops();
std::size_t count(Op op);
// Key objects constructed and not yet destroyed.
int liveKeys();
void reset();

// Resets on entry and on exit, so a test starts and leaves clean.
class Session {
 public:
  Session() { reset(); }
  ~Session() { reset(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  Script& script() { return fakecrypto::script(); }
  std::vector<Call> calls() const { return fakecrypto::calls(); }
  std::vector<Op> ops() const { return fakecrypto::ops(); }
  // The one call of op; fails the test loudly when there is not exactly one.
  Call only(Op op) const;
};

}  // namespace fakecrypto
