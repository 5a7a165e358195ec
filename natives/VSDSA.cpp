/*
 * Verifies a DSA signature for Java with an X.509 public key. The native only chooses the parts:
 * the copy policy, the log lines, the flag rule, the key initialiser and the library call;
 * verifyIntoHolder puts them together.
 */
#include <jni.h>

#include "com_quenvar_trovelis_common_veilsmith_VSDSA.h"
#include "crypto_api/veilsmith.h"
#include "jni_support/heap_copy.h"
#include "jni_support/native_shapes.h"

namespace {

constexpr char kTag[] = "VSDSAJNI";
constexpr char kNullInput[] = "dsaVerifyNative: !j_data || !j_signature || !j_publicKeyX509Bytes. ";
constexpr char kNoResultSlot[] = "dsaVerifyNative: !j_rst || env.GetArrayLength(j_rst) < 1";
constexpr char kInitFailed[] = "dsaVerifyNative: failed to init VSDSA::Key. ";
constexpr char kVerifyFailed[] = "dsaVerifyNative: failed to verify. ";

// Filled by position, so the messages must keep this order. It is constexpr because it is passed
// as a template argument.
constexpr shapes::VerifyLines kLines{kTag, kNullInput, kNoResultSlot, kInitFailed, kVerifyFailed};

}  // namespace

// The holder's byte is the library's flag as it left it, whatever the call
// returned.
extern "C" JNIEXPORT jboolean JNICALL
Java_com_quenvar_trovelis_common_veilsmith_VSDSA_dsaVerifyNative(JNIEnv* jenv, jclass /*clazz*/,
                                                                 jbyteArray j_data,
                                                                 jbyteArray j_signature,
                                                                 jbyteArray j_publicKeyX509Bytes,
                                                                 jbooleanArray j_rst) {
  // With flagAsLeft a caller must check the return value before trusting the holder; the
  // provider's natives pass carriedOutAndHolds instead.
  return shapes::verifyIntoHolder<HeapCopies, kLines, shapes::flagAsLeft,
                                  &VSDSA::Key::initToPublicKey, &VSDSA::verify>(
      jenv, j_data, j_signature, j_publicKeyX509Bytes, j_rst);
}
