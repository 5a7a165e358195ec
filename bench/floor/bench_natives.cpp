// Benchmark-only natives, loaded beside libveilsmith_jni.so by the JVM
// benchmark and never shipped. Two kinds:
//
//  * floors: the JNI calls that a hex native cannot avoid, with nothing else
//    (buffers are kept per thread and reused, so not even an allocation), so
//    that the real native's time over the floor is the bridge's and the
//    library's own work;
//  * direct runners: the library's work of one native, repeated n times on
//    copies taken once, so that the real native's time over it is what the
//    trip through JNI adds; plus OpenSSL signing and verifying with a key
//    decoded once, the yardstick for "decode every call".
//
// The calls between JNI functions that can throw test for an exception, as a
// correct native must, so -Xcheck:jni stays quiet.
#include <jni.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "crypto_api/veilsmith.h"

namespace {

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

std::vector<jbyte>& binBuffer(std::size_t size) {
  thread_local std::vector<jbyte> buffer;
  if (buffer.size() < size) buffer.resize(size);
  return buffer;
}

// Valid hex digits and a NUL, so NewStringUTF reads the same kind of text as
// the real native hands it. The NUL of the previous call goes back to a digit,
// or a later, longer text would end there.
const char* textBuffer(std::size_t length) {
  thread_local std::vector<char> buffer;
  thread_local std::size_t terminator = 0;
  if (buffer.size() < length + 1) {
    buffer.assign(length + 1, '0');
  } else {
    buffer[terminator] = '0';
  }
  buffer[length] = '\0';
  terminator = length;
  return buffer.data();
}

// Fetched once, as a careful OpenSSL 3 caller would, so the yardstick pays
// no per-call lookup.
const EVP_MD* sha256() {
  static const EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

struct MdCtx {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  MdCtx() = default;
  ~MdCtx() { EVP_MD_CTX_free(ctx); }
  MdCtx(const MdCtx&) = delete;
  MdCtx& operator=(const MdCtx&) = delete;
};

EVP_PKEY* keyOf(jlong handle) {
  return reinterpret_cast<EVP_PKEY*>(static_cast<std::intptr_t>(handle));
}

}  // namespace

#define BENCH_NATIVE(ret, name) \
  extern "C" JNIEXPORT ret JNICALL Java_com_quenvar_trovelis_bench_BenchNatives_##name

BENCH_NATIVE(jstring, bin2hexFloor)(JNIEnv* env, jclass /*clazz*/, jbyteArray j_bin) {
  const jsize len = env->GetArrayLength(j_bin);
  std::vector<jbyte>& bin = binBuffer(static_cast<std::size_t>(len) + 1);
  env->GetByteArrayRegion(j_bin, 0, len, bin.data());
  if (env->ExceptionCheck() != JNI_FALSE) return nullptr;
  return env->NewStringUTF(textBuffer(2 * static_cast<std::size_t>(len)));
}

BENCH_NATIVE(jbyteArray, hex2binFloor)(JNIEnv* env, jclass /*clazz*/, jstring j_hex) {
  const jsize charLen = env->GetStringLength(j_hex);
  const jsize utfLen = env->GetStringUTFLength(j_hex);
  std::vector<jbyte>& text = binBuffer(static_cast<std::size_t>(utfLen) + 1);
  env->GetStringUTFRegion(j_hex, 0, charLen, reinterpret_cast<char*>(text.data()));
  if (env->ExceptionCheck() != JNI_FALSE) return nullptr;
  const jsize binLen = utfLen / 2;
  jbyteArray out = env->NewByteArray(binLen);
  if (!out) return nullptr;
  // The bytes are whatever the buffer holds: the floor copies, it does not decode.
  env->SetByteArrayRegion(out, 0, binLen, text.data());
  return out;
}

// The key natives' floor: the copy of the key bytes, nothing else; with a name
// made as the type queries make theirs.
BENCH_NATIVE(jboolean, keyFloor)(JNIEnv* env, jclass /*clazz*/, jbyteArray j_key) {
  const jsize len = env->GetArrayLength(j_key);
  std::vector<jbyte>& key = binBuffer(static_cast<std::size_t>(len) + 1);
  env->GetByteArrayRegion(j_key, 0, len, key.data());
  return env->ExceptionCheck() != JNI_FALSE ? JNI_FALSE : JNI_TRUE;
}

BENCH_NATIVE(jstring, keyTypeFloor)(JNIEnv* env, jclass /*clazz*/, jbyteArray j_key) {
  const jsize len = env->GetArrayLength(j_key);
  std::vector<jbyte>& key = binBuffer(static_cast<std::size_t>(len) + 1);
  env->GetByteArrayRegion(j_key, 0, len, key.data());
  if (env->ExceptionCheck() != JNI_FALSE) return nullptr;
  return env->NewStringUTF("VSKeyUnknown");
}

BENCH_NATIVE(jlong, libEcdsaSign)
(JNIEnv* env, jclass /*clazz*/, jbyteArray j_data, jbyteArray j_key, jint n) {
  const std::vector<jbyte> data = copyOf(env, j_data);
  const std::vector<jbyte> key = copyOf(env, j_key);
  jlong sum = 0;
  for (jint i = 0; i < n; ++i) {
    VSECC::Key k;
    if (!k.initToPrivateKey(u8(key), count(key))) return -1;
    std::vector<unsigned char> signature;
    if (!VSECC::sign(k, u8(data), count(data), &signature)) return -1;
    sum += static_cast<jlong>(signature.size());
  }
  return sum;
}

BENCH_NATIVE(jlong, libDsaVerify)
(JNIEnv* env, jclass /*clazz*/, jbyteArray j_data, jbyteArray j_sig, jbyteArray j_key, jint n) {
  const std::vector<jbyte> data = copyOf(env, j_data);
  const std::vector<jbyte> sig = copyOf(env, j_sig);
  const std::vector<jbyte> key = copyOf(env, j_key);
  jlong sum = 0;
  for (jint i = 0; i < n; ++i) {
    VSDSA::Key k;
    if (!k.initToPublicKey(u8(key), count(key))) return -1;
    bool holds = false;
    if (!VSDSA::verify(k, u8(data), count(data), u8(sig), count(sig), &holds)) return -1;
    sum += holds ? 1 : 0;
  }
  return sum;
}

BENCH_NATIVE(jlong, libIsValidPkcs8)(JNIEnv* env, jclass /*clazz*/, jbyteArray j_key, jint n) {
  const std::vector<jbyte> key = copyOf(env, j_key);
  jlong sum = 0;
  for (jint i = 0; i < n; ++i) {
    VSECC::Key k;
    sum += k.initToPrivateKey(u8(key), count(key)) ? 1 : 0;
  }
  return sum;
}

BENCH_NATIVE(jlong, libIsValidX509)(JNIEnv* env, jclass /*clazz*/, jbyteArray j_key, jint n) {
  const std::vector<jbyte> key = copyOf(env, j_key);
  jlong sum = 0;
  for (jint i = 0; i < n; ++i) {
    VSDSA::Key k;
    sum += k.initToPublicKey(u8(key), count(key)) ? 1 : 0;
  }
  return sum;
}

BENCH_NATIVE(jlong, libPublicKeyType)(JNIEnv* env, jclass /*clazz*/, jbyteArray j_key, jint n) {
  const std::vector<jbyte> key = copyOf(env, j_key);
  jlong sum = 0;
  for (jint i = 0; i < n; ++i) {
    VSAsymKey k;
    if (k.initToPublicKey(u8(key), count(key))) sum += k.type();
  }
  return sum;
}

BENCH_NATIVE(jlong, libPrivateKeyType)(JNIEnv* env, jclass /*clazz*/, jbyteArray j_key, jint n) {
  const std::vector<jbyte> key = copyOf(env, j_key);
  jlong sum = 0;
  for (jint i = 0; i < n; ++i) {
    VSAsymKey k;
    if (k.initToPrivateKey(u8(key), count(key))) sum += k.type();
  }
  return sum;
}

BENCH_NATIVE(jlong, osslLoadPrivateKey)(JNIEnv* env, jclass /*clazz*/, jbyteArray j_key) {
  const std::vector<jbyte> key = copyOf(env, j_key);
  const unsigned char* p = u8(key);
  EVP_PKEY* pkey = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(key.size()));
  return static_cast<jlong>(reinterpret_cast<std::intptr_t>(pkey));
}

BENCH_NATIVE(jlong, osslLoadPublicKey)(JNIEnv* env, jclass /*clazz*/, jbyteArray j_key) {
  const std::vector<jbyte> key = copyOf(env, j_key);
  const unsigned char* p = u8(key);
  EVP_PKEY* pkey = d2i_PUBKEY(nullptr, &p, static_cast<long>(key.size()));
  return static_cast<jlong>(reinterpret_cast<std::intptr_t>(pkey));
}

BENCH_NATIVE(void, osslFreeKey)(JNIEnv* /*env*/, jclass /*clazz*/, jlong handle) {
  EVP_PKEY_free(keyOf(handle));
}

BENCH_NATIVE(jlong, osslSign)
(JNIEnv* env, jclass /*clazz*/, jlong handle, jbyteArray j_data, jint n) {
  const std::vector<jbyte> data = copyOf(env, j_data);
  jlong sum = 0;
  for (jint i = 0; i < n; ++i) {
    const MdCtx md;
    unsigned char signature[80];
    std::size_t length = sizeof signature;
    if (EVP_DigestSignInit(md.ctx, nullptr, sha256(), nullptr, keyOf(handle)) != 1 ||
        EVP_DigestSign(md.ctx, signature, &length, u8(data), data.size()) != 1) {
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
    const MdCtx md;
    if (EVP_DigestVerifyInit(md.ctx, nullptr, sha256(), nullptr, keyOf(handle)) != 1) return -1;
    sum += EVP_DigestVerify(md.ctx, u8(sig), sig.size(), u8(data), data.size()) == 1 ? 1 : 0;
  }
  return sum;
}
