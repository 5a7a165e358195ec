package com.quenvar.trovelis.testlists;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.net.URISyntaxException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Enumeration;
import java.util.List;
import java.util.TreeSet;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;

/**
 * What the Java tests share about the natives: the natives themselves, as the jar's classes declare
 * them, and the reader of tests/expected_log_lines.tsv, whose path the build passes as the system
 * property {@code veilsmith.expectedLogLines} (cmake/lists.cmake, {@code VEILSMITH_LISTS_JVM_ARGS}).
 *
 * <pre>
 *   for (String method : Lists.nativeMethods(VSHex.class)) ...  // the facade's natives
 *   String want = Lists.line("dsaVerifyNative", "verifyFailed").logcat();  // "VSDSAJNI E ..."
 * </pre>
 */
public final class Lists {
  public static final String LOG_LINES_PROPERTY = "veilsmith.expectedLogLines";

  private Lists() {}

  /** One line of tests/expected_log_lines.tsv. */
  public record LogLine(String nativeName, String key, String tag, char priority, String text) {
    /** "TAG P text", as the host's liblog writes the line around its time and ids. */
    public String logcat() {
      return tag + " " + priority + " " + text;
    }
  }

  /**
   * The names of the native methods of every class in the package of {@code member} that its jar
   * holds: for a class of the facade, the natives of libveilsmith_jni.so. The classes are loaded
   * without being initialized, so no library is loaded for them.
   */
  public static TreeSet<String> nativeMethods(Class<?> member) {
    String folder = member.getPackageName().replace('.', '/') + "/";
    TreeSet<String> out = new TreeSet<>();
    try (JarFile jar = new JarFile(
        Path.of(member.getProtectionDomain().getCodeSource().getLocation().toURI()).toFile())) {
      for (Enumeration<JarEntry> e = jar.entries(); e.hasMoreElements(); ) {
        String name = e.nextElement().getName();
        if (!name.startsWith(folder) || !name.endsWith(".class")
            || name.indexOf('/', folder.length()) >= 0) {
          continue;
        }
        String binary = name.substring(0, name.length() - ".class".length()).replace('/', '.');
        for (Method m : Class.forName(binary, false, member.getClassLoader()).getDeclaredMethods()) {
          if (Modifier.isNative(m.getModifiers())) {
            out.add(m.getName());
          }
        }
      }
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    } catch (URISyntaxException | ClassNotFoundException e) {
      throw new IllegalStateException(e);
    }
    if (out.isEmpty()) {
      throw new IllegalStateException("no native method in " + folder + " of " + member);
    }
    return out;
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
