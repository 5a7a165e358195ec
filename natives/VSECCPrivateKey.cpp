/*
 * Tells Java whether PKCS#8 bytes load as an EC private key, using the same initialiser as
 * ecdsaSignNative, so that both apply the same test to a key.
 */
#include <jni.h>

#include "com_quenvar_trovelis_common_veilsmith_VSECCPrivateKey.h"
#include "crypto_api/veilsmith.h"
#include "jni_support/heap_copy.h"
#include "jni_support/native_shapes.h"

extern "C" JNIEXPORT jboolean JNICALL
Java_com_quenvar_trovelis_common_veilsmith_VSECCPrivateKey_isValidPKCS8Bytes(JNIEnv* jenv,
                                                                             jclass /*clazz*/,
                                                                             jbyteArray j_bytes) {
  return shapes::keyAccepted<HeapCopies, &VSECC::Key::initToPrivateKey>(jenv, j_bytes);
}
