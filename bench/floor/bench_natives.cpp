// Benchmark-only natives, loaded beside libveilsmith_jni.so by the JVM
// benchmark and never shipped. Three kinds:
//
//  * the JNI floors of floors.h of the key and hex natives;
//  * direct calls: the library's work of one key native on copies taken once
//    and kept by handle, so that the real native's time over it is what the
//    native adds;
//  * OpenSSL signing and verifying with a key decoded once, the yardstick for
//    "decode every call".
#include <jni.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/floor/floors.h"
#include "crypto_api/veilsmith.h"
#include "crypto_openssl/ossl_scope.h"

namespace {

using MdCtx = vs_ossl::Owned<EVP_MD_CTX, EVP_MD_CTX_free>;

std::vector<jbyte> copyOf(JNIEnv* env, jbyteArray array) {
  const jsize len = env->GetArrayLength(array);
  std::vector<jbyte> bytes(static_cast<std::size_t>(len) + 1);
  env->GetByteArrayRegion(array, 0, len, bytes.data());
  bytes.resize(static_cast<std::size_t>(len));
  return bytes;
}

const unsigned char* u8(const std::vector<jbyte>& v) {
  return reinterpret_cast<const unsigned char*>(v.data());
}

unsigned int count(const std::vector<jbyte>& v) { return static_cast<unsigned int>(v.size()); }

// Fetched once, as a careful OpenSSL 3 caller would, so the yardstick pays
// no per-call lookup.
const EVP_MD* sha256() {
  static const EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

EVP_PKEY* keyOf(jlong handle) {
  return reinterpret_cast<EVP_PKEY*>(static_cast<std::intptr_t>(handle));
}

template <typename T>
jlong handleOf(T* object) {
  return static_cast<jlong>(reinterpret_cast<std::intptr_t>(object));
}

// A key native's argument, copied once and kept by handle, so that a direct
// call of the library costs one JNI trip and nothing to copy.
struct Held {
  std::vector<jbyte> key;
};

Held* heldOf(jlong handle) { return reinterpret_cast<Held*>(static_cast<std::intptr_t>(handle)); }

}  // namespace

#define BENCH_NATIVE(ret, name) \
  extern "C" JNIEXPORT ret JNICALL Java_com_quenvar_trovelis_bench_BenchNatives_##name

BENCH_NATIVE(jboolean, keyFloor)(JNIEnv* env, jclass /*clazz*/, jbyteArray j_key) {
  return vs_floor::keyCopy(env, j_key);
}

BENCH_NATIVE(jstring, keyTypeFloor)(JNIEnv* env, jclass /*clazz*/, jbyteArray j_key) {
  return vs_floor::keyType(env, j_key);
}

BENCH_NATIVE(jstring, bin2hexFloor)(JNIEnv* env, jclass /*clazz*/, jbyteArray j_bin) {
  return vs_floor::bin2hex(env, j_bin);
}

BENCH_NATIVE(jbyteArray, hex2binFloor)(JNIEnv* env, jclass /*clazz*/, jstring j_hex) {
  return vs_floor::hex2bin(env, j_hex);
}

BENCH_NATIVE(jlong, hold)(JNIEnv* env, jclass /*clazz*/, jbyteArray j_key) {
  return handleOf(std::make_unique<Held>(Held{copyOf(env, j_key)}).release());
}

BENCH_NATIVE(void, release)(JNIEnv* /*env*/, jclass /*clazz*/, jlong handle) {
  const std::unique_ptr<Held> held(heldOf(handle));
}

BENCH_NATIVE(jint, heldIsValidPkcs8)(JNIEnv* /*env*/, jclass /*clazz*/, jlong handle) {
  const Held& h = *heldOf(handle);
  VSECC::Key k;
  return k.initToPrivateKey(u8(h.key), count(h.key)) ? 1 : 0;
}

BENCH_NATIVE(jint, heldIsValidX509)(JNIEnv* /*env*/, jclass /*clazz*/, jlong handle) {
  const Held& h = *heldOf(handle);
  VSDSA::Key k;
  return k.initToPublicKey(u8(h.key), count(h.key)) ? 1 : 0;
}

BENCH_NATIVE(jint, heldPublicKeyType)(JNIEnv* /*env*/, jclass /*clazz*/, jlong handle) {
  const Held& h = *heldOf(handle);
  VSAsymKey k;
  return k.initToPublicKey(u8(h.key), count(h.key)) ? k.type() : -1;
}

BENCH_NATIVE(jint, heldPrivateKeyType)(JNIEnv* /*env*/, jclass /*clazz*/, jlong handle) {
  const Held& h = *heldOf(handle);
  VSAsymKey k;
  return k.initToPrivateKey(u8(h.key), count(h.key)) ? k.type() : -1;
}

BENCH_NATIVE(jlong, osslLoadPrivateKey)(JNIEnv* env, jclass /*clazz*/, jbyteArray j_key) {
  const std::vector<jbyte> key = copyOf(env, j_key);
  const unsigned char* p = u8(key);
  return handleOf(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(key.size())));
}

BENCH_NATIVE(jlong, osslLoadPublicKey)(JNIEnv* env, jclass /*clazz*/, jbyteArray j_key) {
  const std::vector<jbyte> key = copyOf(env, j_key);
  const unsigned char* p = u8(key);
  return handleOf(d2i_PUBKEY(nullptr, &p, static_cast<long>(key.size())));
}

BENCH_NATIVE(void, osslFreeKey)(JNIEnv* /*env*/, jclass /*clazz*/, jlong handle) {
  EVP_PKEY_free(keyOf(handle));
}

BENCH_NATIVE(jlong, osslSign)
(JNIEnv* env, jclass /*clazz*/, jlong handle, jbyteArray j_data, jint n) {
  const std::vector<jbyte> data = copyOf(env, j_data);
  jlong sum = 0;
  for (jint i = 0; i < n; ++i) {
    const MdCtx md(EVP_MD_CTX_new());
    // Room for a P-521 signature in DER.
    unsigned char signature[160];
    std::size_t length = sizeof signature;
    if (EVP_DigestSignInit(md.get(), nullptr, sha256(), nullptr, keyOf(handle)) != 1 ||
        EVP_DigestSign(md.get(), signature, &length, u8(data), data.size()) != 1) {
      return -1;
    }
    sum += static_cast<jlong>(length);
  }
  return sum;
}

BENCH_NATIVE(jlong, osslVerify)
(JNIEnv* env, jclass /*clazz*/, jlong handle, jbyteArray j_data, jbyteArray j_sig, jint n) {
  const std::vector<jbyte> data = copyOf(env, j_data);
  const std::vector<jbyte> sig = copyOf(env, j_sig);
  jlong sum = 0;
  for (jint i = 0; i < n; ++i) {
    const MdCtx md(EVP_MD_CTX_new());
    if (EVP_DigestVerifyInit(md.get(), nullptr, sha256(), nullptr, keyOf(handle)) != 1) return -1;
    sum += EVP_DigestVerify(md.get(), u8(sig), sig.size(), u8(data), data.size()) == 1 ? 1 : 0;
  }
  return sum;
}
