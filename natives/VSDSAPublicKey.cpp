/*
 * Tells Java whether bytes load as a DSA public key, using the same initialiser as
 * dsaVerifyNative, so that both apply the same test to a key.
 */
#include <jni.h>

#include "com_quenvar_trovelis_common_veilsmith_VSDSAPublicKey.h"
#include "crypto_api/veilsmith.h"
#include "jni_support/heap_copy.h"
#include "jni_support/native_shapes.h"

extern "C" JNIEXPORT jboolean JNICALL
Java_com_quenvar_trovelis_common_veilsmith_VSDSAPublicKey_isValidX509Bytes(JNIEnv* jenv,
                                                                           jclass /*clazz*/,
                                                                           jbyteArray j_bytes) {
  return shapes::keyAccepted<HeapCopies, &VSDSA::Key::initToPublicKey>(jenv, j_bytes);
}
