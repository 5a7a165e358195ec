package com.quenvar.trovelis.vmtest;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * Where the VM raised its OutOfMemoryErrors, read back from its exception log
 * ({@code -Xlog:exceptions=info:file=PATH}). An error that an allocation in the VM's own code made
 * is logged first with that code's source line, then once per Java frame it passes through; the
 * first of those frames is the method that was running when the allocation failed. For an
 * allocation a native made through JNI that is the native method itself, which tells it apart
 * from an allocation of the Java code around the call (a string constant resolved on first use,
 * a boxed result).
 */
final class ThrowSites {
  private static final String MADE = "Exception <a 'java/lang/OutOfMemoryError'";
  private static final Pattern FRAME = Pattern.compile(
      " thrown in \\w+ method <\\{method\\} \\{[^}]*\\} '([^']+)' '[^']*' in '([^']+)'>");

  private final Path log;
  private int linesRead;

  ThrowSites(Path log) {
    this.log = log;
  }

  /** "package/Class.method" of each OutOfMemoryError raised since the last call, oldest first. */
  List<String> sinceLastCall() throws IOException {
    List<String> lines = Files.readAllLines(log);
    List<String> sites = new ArrayList<>();
    boolean raised = false;
    for (int i = Math.max(linesRead, 1); i < lines.size(); ++i) {
      String line = lines.get(i);
      if (line.startsWith("thrown [") && lines.get(i - 1).contains(MADE)) {
        raised = true;
        continue;
      }
      Matcher frame = FRAME.matcher(line);
      if (raised && frame.find()) {
        sites.add(frame.group(2) + "." + frame.group(1));
        raised = false;
      }
    }
    linesRead = lines.size();
    return sites;
  }

  /** The native's own JNI allocation raised the last OutOfMemoryError, and nothing after it did. */
  void checkLastFrom(Class<?> facade, String nativeMethod, String what) throws IOException {
    List<String> sites = sinceLastCall();
    String want = facade.getName().replace('.', '/') + "." + nativeMethod;
    Check.equal(want,
        sites.isEmpty() ? "no OutOfMemoryError in the log" : sites.get(sites.size() - 1),
        what + ": where the OutOfMemoryError was raised");
  }
}
