package com.quenvar.trovelis.testlists;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/**
 * Reader of natives.tsv and tests/expected_log_lines.tsv for the Java tests. The build passes their
 * paths as the system properties {@code veilsmith.natives} and {@code veilsmith.expectedLogLines}
 * (cmake/lists.cmake, {@code VEILSMITH_LISTS_JVM_ARGS}).
 *
 * <pre>
 *   for (Lists.Native n : Lists.natives("libveilsmith_jni.so")) ...
 *   String want = Lists.line("dsaVerifyNative", "verifyFailed").logcat();  // "VSDSAJNI E ..."
 * </pre>
 */
public final class Lists {
  public static final String NATIVES_PROPERTY = "veilsmith.natives";
  public static final String LOG_LINES_PROPERTY = "veilsmith.expectedLogLines";

  private Lists() {}

  /** One native of natives.tsv. */
  public record Native(String library, String javaClass, String method, String signature) {
    /** JNI's short name of the native. */
    public String symbol() {
      return "Java_" + mangle(javaClass).replace('.', '_') + "_" + mangle(method);
    }

    private static String mangle(String name) {
      return name.replace("_", "_1");
    }
  }

  /** One line of tests/expected_log_lines.tsv. */
  public record LogLine(String nativeName, String key, String tag, char priority, String text) {
    /** "TAG P text", as the host's liblog writes the line around its time and ids. */
    public String logcat() {
      return tag + " " + priority + " " + text;
    }
  }

  /** Every native of natives.tsv, in its order. */
  public static List<Native> natives() {
    List<Native> out = new ArrayList<>();
    for (String[] f : rows(NATIVES_PROPERTY, 4)) {
      out.add(new Native(f[0], f[1], f[2], f[3]));
    }
    return out;
  }

  /** The natives of one library, named by its file (libveilsmith_jni.so). */
  public static List<Native> natives(String library) {
    return natives().stream().filter(n -> n.library().equals(library)).toList();
  }

  /** Every line of tests/expected_log_lines.tsv, in its order. */
  public static List<LogLine> lines() {
    List<LogLine> out = new ArrayList<>();
    for (String[] f : rows(LOG_LINES_PROPERTY, 5)) {
      String text = f[4];
      if (f[3].length() != 1 || text.length() < 2 || !text.startsWith("\"")
          || !text.endsWith("\"")) {
        throw new IllegalStateException(
            "expected log line " + f[0] + " " + f[1] + ": one priority letter and a quoted text");
      }
      out.add(new LogLine(f[0], f[1], f[2], f[3].charAt(0), text.substring(1, text.length() - 1)));
    }
    return out;
  }

  /** The line of one native and key; a key that is not in the table is an error of the test. */
  public static LogLine line(String nativeName, String key) {
    for (LogLine l : lines()) {
      if (l.nativeName().equals(nativeName) && l.key().equals(key)) {
        return l;
      }
    }
    throw new IllegalArgumentException(
        "no expected log line " + nativeName + " " + key + " in "
        + System.getProperty(LOG_LINES_PROPERTY));
  }

  private static List<String[]> rows(String property, int columns) {
    String file = System.getProperty(property);
    if (file == null) {
      throw new IllegalStateException("the system property " + property + " names no file");
    }
    List<String> text;
    try {
      text = Files.readAllLines(Path.of(file), StandardCharsets.UTF_8);
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
    List<String[]> out = new ArrayList<>();
    for (int i = 0; i < text.size(); ++i) {
      String line = text.get(i);
      if (line.startsWith("#") || line.isBlank()) {
        continue;
      }
      String[] fields = line.split("\t+", -1);
      if (fields.length != columns) {
        throw new IllegalStateException(file + ":" + (i + 1) + ": " + fields.length
            + " fields where there must be " + columns);
      }
      out.add(fields);
    }
    return out;
  }
}
