// The exported natives of both JNI libraries, as the VM binds them by name:
// declared once for every test program that calls them directly.
#pragma once

#include <jni.h>

extern "C" {
jboolean Java_com_quenvar_trovelis_common_veilsmith_VSDSA_dsaVerifyNative(JNIEnv*, jclass,
                                                                          jbyteArray, jbyteArray,
                                                                          jbyteArray,
                                                                          jbooleanArray);
jbyteArray Java_com_quenvar_trovelis_common_veilsmith_VSECC_ecdsaSignNative(JNIEnv*, jclass,
                                                                            jbyteArray, jbyteArray);
jboolean Java_com_quenvar_trovelis_common_veilsmith_VSECCPrivateKey_isValidPKCS8Bytes(JNIEnv*,
                                                                                      jclass,
                                                                                      jbyteArray);
jboolean Java_com_quenvar_trovelis_common_veilsmith_VSDSAPublicKey_isValidX509Bytes(JNIEnv*, jclass,
                                                                                    jbyteArray);
jstring Java_com_quenvar_trovelis_common_veilsmith_VSAsymKeyFactory_getPublicKeyType(JNIEnv*,
                                                                                     jclass,
                                                                                     jbyteArray);
jstring Java_com_quenvar_trovelis_common_veilsmith_VSAsymKeyFactory_getPrivateKeyType(JNIEnv*,
                                                                                      jclass,
                                                                                      jbyteArray);
jstring Java_com_quenvar_trovelis_common_veilsmith_VSHex_bin2hex(JNIEnv*, jclass, jbyteArray);
jbyteArray Java_com_quenvar_trovelis_common_veilsmith_VSHex_hex2bin(JNIEnv*, jclass, jstring);

// libveilsmith_provider_jni.so
jboolean Java_com_quenvar_trovelis_provider_NativeSignatures_ecdsaVerifyNative(
    JNIEnv*, jclass, jbyteArray, jbyteArray, jbyteArray, jbooleanArray);
jbyteArray Java_com_quenvar_trovelis_provider_NativeSignatures_dsaSignNative(JNIEnv*, jclass,
                                                                             jbyteArray,
                                                                             jbyteArray);
jboolean Java_com_quenvar_trovelis_provider_NativeSignatures_isValidECX509Bytes(JNIEnv*, jclass,
                                                                                jbyteArray);
jboolean Java_com_quenvar_trovelis_provider_NativeSignatures_isValidDSAPKCS8Bytes(JNIEnv*, jclass,
                                                                                  jbyteArray);
}
