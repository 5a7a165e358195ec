// The key validators are twins: copy the bytes, let a fresh key object's
// initialiser judge them, and answer with its verdict alone. No log line on
// any path.
#pragma once

#include <jni.h>

#include <vector>

#include "jni_support/jni_support.h"
#include "natives/native_common.h"

template <typename Key, bool (Key::*Init)(const unsigned char*, unsigned int)>
inline jboolean keyBytesAccepted(JNIEnv* jenv, jbyteArray j_keyBytes) {
  if (!j_keyBytes) {
    return JNI_FALSE;
  }
  JNIEnvWrapper env(jenv);
  std::vector<jbyte> keyBytes = byteArrayToVector(env, j_keyBytes);
  // Wiped before the storage goes back to the heap: for the PKCS#8 twin these
  // are private key bytes, and the X.509 twin stays its exact copy.
  const WipeOnExit wipeKeyBytes(keyBytes);
  Key key;
  const bool accepted = (key.*Init)(libraryBytes(keyBytes), libraryLength(keyBytes));
  return accepted ? JNI_TRUE : JNI_FALSE;
}
