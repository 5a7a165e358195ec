// The tool's one native: the least priority of the Android log lines that
// liblog writes for this process. Debian's host liblog writes every line to
// stderr and reads no setting from outside the process, so the tool sets it
// here, in the VM's own process, rather than filtering stderr from outside.
#include <android/log.h>
#include <jni.h>

extern "C" JNIEXPORT jint JNICALL Java_com_quenvar_trovelis_tool_LogPriority_setMinimum(
    JNIEnv* /*env*/, jclass /*clazz*/, jint priority) {
  return __android_log_set_minimum_priority(priority);
}
