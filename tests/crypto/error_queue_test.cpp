// The library answers through its return values; whatever OpenSSL queued
// during a call is gone afterwards, and what the caller had queued before is
// still there, on the accepting and the rejecting paths of every operation.
#include <openssl/err.h>

#include <functional>
#include <string>
#include <vector>

#include "crypto_api/veilsmith.h"
#include "test_support.h"

namespace {

using namespace vs_test;

unsigned int sizeOf(const Bytes& b) { return static_cast<unsigned int>(b.size()); }

struct Operation {
  std::string name;
  std::function<void()> run;
};

std::vector<Operation> operations() {
  const Bytes dsa = readData("dsa1024_spki.der");
  const Bytes ec = readData("ec_p256_pkcs8.der");
  const Bytes ecExplicit = readData("ec_p256_explicit_pkcs8.der");
  const Bytes rsaSpki = readData("rsa1024_spki.der");
  const Bytes rsaPkcs8 = readData("rsa1024_pkcs8.der");
  const Bytes sm2 = readData("sm2_pkcs8.der");
  const Bytes ecSpki = readData("ec_p256_spki.der");
  const Bytes ecExplicitSpki = readData("ec_p256_explicit_spki.der");
  const Bytes dsaPkcs8 = readData("dsa1024_pkcs8.der");
  const Bytes junk = text("\x30\x03\x02\x01");
  const Bytes data = text("data");
  const Pkey dsaPriv = parsePkcs8(readData("dsa1024_pkcs8.der"));
  const Bytes goodSig = evpSign(dsaPriv.get(), data);
  const Bytes badSig = cat({goodSig, {0}});
  std::vector<Operation> ops;
  for (const auto& entry :
       std::vector<std::pair<std::string, Bytes>>{{"dsa", dsa},
                                                  {"ec", ec},
                                                  {"ec_spki", ecSpki},
                                                  {"ec_explicit_spki", ecExplicitSpki},
                                                  {"rsa_spki", rsaSpki},
                                                  {"junk", junk},
                                                  {"empty", {}}}) {
    const std::string& name = entry.first;
    const Bytes& der = entry.second;
    ops.push_back({"VSDSA_init_" + name, [der] {
                     VSDSA::Key k;
                     static_cast<void>(k.initToPublicKey(Exact(der).data(), sizeOf(der)));
                   }});
    ops.push_back({"VSECC_init_public_" + name, [der] {
                     VSECC::PublicKey k;
                     static_cast<void>(k.initToPublicKey(Exact(der).data(), sizeOf(der)));
                   }});
    ops.push_back({"VSAsymKey_public_" + name, [der] {
                     VSAsymKey k;
                     static_cast<void>(k.initToPublicKey(Exact(der).data(), sizeOf(der)));
                   }});
  }
  for (const auto& entry : std::vector<std::pair<std::string, Bytes>>{{"ec", ec},
                                                                      {"ec_explicit", ecExplicit},
                                                                      {"rsa", rsaPkcs8},
                                                                      {"sm2", sm2},
                                                                      {"dsa_spki", dsa},
                                                                      {"dsa", dsaPkcs8},
                                                                      {"junk", junk},
                                                                      {"empty", {}}}) {
    const std::string& name = entry.first;
    const Bytes& der = entry.second;
    ops.push_back({"VSECC_init_sign_" + name, [der, data] {
                     VSECC::Key k;
                     std::vector<unsigned char> sig;
                     static_cast<void>(k.initToPrivateKey(Exact(der).data(), sizeOf(der)));
                     static_cast<void>(VSECC::sign(k, data.data(), sizeOf(data), &sig));
                   }});
    ops.push_back({"VSDSA_init_sign_" + name, [der, data] {
                     VSDSA::PrivateKey k;
                     std::vector<unsigned char> sig;
                     static_cast<void>(k.initToPrivateKey(Exact(der).data(), sizeOf(der)));
                     static_cast<void>(VSDSA::sign(k, data.data(), sizeOf(data), &sig));
                   }});
    ops.push_back({"VSAsymKey_private_" + name, [der] {
                     VSAsymKey k;
                     static_cast<void>(k.initToPrivateKey(Exact(der).data(), sizeOf(der)));
                   }});
  }
  for (const auto& entry :
       std::vector<std::pair<std::string, Bytes>>{{"good", goodSig}, {"trailing", badSig}}) {
    const std::string& name = entry.first;
    const Bytes& sig = entry.second;
    ops.push_back({"VSDSA_verify_" + name, [dsa, data, sig] {
                     VSDSA::Key k;
                     bool holds = false;
                     static_cast<void>(k.initToPublicKey(dsa.data(), sizeOf(dsa)));
                     static_cast<void>(VSDSA::verify(k, data.data(), sizeOf(data), sig.data(),
                                                     sizeOf(sig), &holds));
                   }});
  }
  const Pkey ecPriv = parsePkcs8(ec);
  const Bytes goodEcSig = evpSign(ecPriv.get(), data);
  for (const auto& entry : std::vector<std::pair<std::string, Bytes>>{
           {"good", goodEcSig}, {"trailing", cat({goodEcSig, {0}})}, {"wrong", goodSig}}) {
    const std::string& name = entry.first;
    const Bytes& sig = entry.second;
    ops.push_back({"VSECC_verify_" + name, [ecSpki, data, sig] {
                     VSECC::PublicKey k;
                     bool holds = false;
                     static_cast<void>(k.initToPublicKey(ecSpki.data(), sizeOf(ecSpki)));
                     static_cast<void>(VSECC::verify(k, data.data(), sizeOf(data), sig.data(),
                                                     sizeOf(sig), &holds));
                   }});
  }
  return ops;
}

TEST(ErrorQueue, EveryOperationLeavesTheCallersQueueAsItWas) {
  for (const Operation& op : operations()) {
    ERR_clear_error();
    op.run();
    EXPECT_EQ(ERR_peek_error(), 0UL)
        << op.name << " on an empty queue: " << ERR_error_string(ERR_peek_error(), nullptr);
    ERR_clear_error();
    ERR_raise_data(ERR_LIB_USER, 7, "caller's");
    op.run();
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), 7) << op.name;
    EXPECT_EQ(ERR_get_error(), 0UL) << op.name << " added to the caller's queue";
  }
}

}  // namespace
