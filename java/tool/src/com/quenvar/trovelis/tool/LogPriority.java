package com.quenvar.trovelis.tool;

/**
 * The natives' Android log lines on stderr: without --verbose only the fatal ones, which come
 * just before the process ends and say why. liblog keeps its threshold per process, so it is set
 * from inside the VM, through the tool's own small library, before any native runs.
 */
final class LogPriority {
  /** liblog's ANDROID_LOG_FATAL. */
  private static final int FATAL = 7;

  static final String LIBRARY = "veilsmith_tool_jni";

  private LogPriority() {}

  /**
   * Leaves out every line below fatal. Without the tool's library, which a broken install or a
   * library path of the natives alone may lack, the lines show as with --verbose: they are
   * noise, not harm, and the command itself still runs or fails for its own reason.
   */
  static void onlyFatal() {
    try {
      System.loadLibrary(LIBRARY);
      setMinimum(FATAL);
    } catch (UnsatisfiedLinkError e) {
      // As above: the natives then log at liblog's default.
    }
  }

  /** liblog's __android_log_set_minimum_priority; answers the threshold it replaced. */
  private static native int setMinimum(int priority);
}
