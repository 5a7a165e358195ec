#include <jni.h>

#include <algorithm>
#include <vector>

#include "com_quenvar_trovelis_common_veilsmith_VSHex.h"
#include "crypto_api/veilsmith.h"
#include "jni_support/jni_support.h"

namespace {

// NewStringUTF reads up to the first zero byte, so the vector must hold one.
// The library ends its text with it, so the search runs from the back and
// normally stops at once instead of crossing the whole text.
bool holdsTerminatedText(const std::vector<char>& text) {
  return std::find(text.rbegin(), text.rend(), '\0') != text.rend();
}

}  // namespace

extern "C" JNIEXPORT jstring JNICALL Java_com_quenvar_trovelis_common_veilsmith_VSHex_bin2hex(
    JNIEnv* jenv, jclass /*clazz*/, jbyteArray j_bin) {
  if (!j_bin) {
    return nullptr;
  }
  JNIEnvWrapper env(jenv);
  std::vector<jbyte> bin = byteArrayToVector(env, j_bin);
  std::vector<char> text;
  // The library's answer is not looked at: the text it leaves is the result.
  VSHex::bin2hex(libraryBytes(bin), libraryLength(bin), &text);
  // A vector left empty or unterminated holds no text to hand to the VM.
  if (!holdsTerminatedText(text)) {
    return nullptr;
  }
  return env.NewStringUTF(addr(text));
}

extern "C" JNIEXPORT jbyteArray JNICALL Java_com_quenvar_trovelis_common_veilsmith_VSHex_hex2bin(
    JNIEnv* jenv, jclass /*clazz*/, jstring j_hex) {
  if (!j_hex) {
    return nullptr;
  }
  JNIEnvWrapper env(jenv);
  std::vector<char> text = stringToUTFBytes(env, j_hex);
  std::vector<unsigned char> bin;
  if (!VSHex::hex2bin(addr(text), &bin)) {
    return nullptr;
  }
  return vectorToByteArray(env, bin);
}
