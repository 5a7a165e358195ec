// A native's definition against javac's declaration of it, as every source of
// the JNI libraries includes its class's header: the compiler accepts the
// definition as Java declares it and refuses it, as a conflicting declaration
// of a C function, when a parameter's type differs (VS_NOT_AS_DECLARED).
#include "com_quenvar_trovelis_common_veilsmith_VSHex.h"

#ifdef VS_NOT_AS_DECLARED
using Bytes = jobject;
#else
using Bytes = jbyteArray;
#endif

extern "C" JNIEXPORT jstring JNICALL Java_com_quenvar_trovelis_common_veilsmith_VSHex_bin2hex(
    JNIEnv* /*env*/, jclass /*clazz*/, Bytes /*bin*/) {
  return nullptr;
}
