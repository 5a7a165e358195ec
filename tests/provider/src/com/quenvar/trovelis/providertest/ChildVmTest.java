package com.quenvar.trovelis.providertest;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quenvar.trovelis.provider.VeilSmithProvider;
import java.io.File;
import java.io.IOException;
import java.net.URISyntaxException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.Provider;
import java.security.Security;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The provider as a program outside this VM meets it: installed by a security properties file,
 * without its native library, and refusing keys without a word on the Android log. Each case runs
 * {@link ProviderChild} in a VM of its own, under -Xcheck:jni too.
 */
class ChildVmTest {
  /** liblog's host line: "TAG P MM-DD hh:mm:ss PID TID message". */
  private static final Pattern LOG_LINE = Pattern.compile(
      "^(\\S+) ([VDIWEFS]) \\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d(?:\\.\\d+)?\\s+\\d+\\s+\\d+ (.*)$");

  @TempDir Path dir;

  /** What one child printed: its key=value lines, its log lines, and all of it for messages. */
  private record Child(Map<String, String> values, List<String> logLines, String all) {
    String get(String key) {
      return values.getOrDefault(key, "<none>");
    }
  }

  @Test
  void installedBySecurityPropertiesWithOnlyTheJar() throws Exception {
    // VeilSmith first by its name, the JDK's providers after it in their order.
    StringBuilder properties = new StringBuilder("security.provider.1=VeilSmith\n");
    int n = 2;
    for (Provider p : Security.getProviders()) {
      if (!p.getName().equals(VeilSmithProvider.NAME)) {
        properties.append("security.provider.")
            .append(n++)
            .append('=')
            .append(p.getName())
            .append('\n');
      }
    }
    Path file = dir.resolve("veilsmith.security");
    Files.writeString(file, properties);

    Child child = run(List.of("-Djava.security.properties=" + file,
                          "-Djava.library.path=" + System.getProperty("java.library.path")),
        "installed");

    assertEquals("VeilSmith com.quenvar.trovelis.provider.VeilSmithProvider", child.get("first"),
        child.all());
    assertEquals(
        jarOf(VeilSmithProvider.class), Path.of(child.get("from")).toString(), child.all());
    assertTrue(child.all().contains("service=VeilSmith\n"), child.all());
    assertServedHalves(child, "SunEC", "SUN");
    assertEquals(List.of(), child.logLines(), child.all());
  }

  @Test
  void missingLibrary() throws Exception {
    Path empty = Files.createDirectory(dir.resolve("no-library"));
    Child child = run(List.of("-Djava.library.path=" + empty), "missing");

    assertEquals("VeilSmith", child.get("constructed"), child.all());
    assertEquals("1", child.get("inserted"), child.all());
    String linkError =
        "java.lang.UnsatisfiedLinkError: no veilsmith_jni in java.library.path: " + empty;
    assertEquals("false", child.get("available"), child.all());
    assertEquals(linkError, child.get("failure"), child.all());
    assertEquals("Optional.empty", child.get("file"), child.all());
    assertEquals("VeilSmith: the native library libveilsmith_jni.so did not load: " + linkError
            + " | cause " + linkError,
        child.get("check"), child.all());
    // Sixteen Signatures asked VeilSmith, named or not, after isAvailable had probed: one line.
    String warning = "WARNING: VeilSmith steps aside: the native library libveilsmith_jni.so did"
        + " not load (" + linkError + ");";
    assertEquals(1, child.all().split(Pattern.quote(warning), -1).length - 1, child.all());
    for (String algorithm : ProviderChild.ALGORITHMS) {
      for (String how : List.of("named.", "object.")) {
        String outcome = child.get(how + algorithm);
        assertTrue(outcome.startsWith("NoSuchAlgorithmException: VeilSmith cannot provide "
                       + algorithm + ": the native library libveilsmith_jni.so did not load"),
            outcome);
        assertTrue(
            outcome.contains("| cause java.lang.UnsatisfiedLinkError: no veilsmith_jni"), outcome);
      }
      // Unnamed, both halves go to the JDK's providers.
      String jdk = algorithm.contains("ECDSA") ? "SunEC" : "SUN";
      assertEquals(jdk, child.get("sign." + algorithm), child.all());
      assertEquals(jdk + " true", child.get("verify." + algorithm), child.all());
    }
  }

  @Test
  void refusedKeysWriteNoLogLine() throws Exception {
    Child child =
        run(List.of("-Djava.library.path=" + System.getProperty("java.library.path")), "refused");
    // Installing the provider did not load the library; asking did, from the path given.
    assertEquals("false", child.get("mappedBeforeAsked"), child.all());
    assertEquals("true", child.get("available"), child.all());
    assertTrue(
        Files.isSameFile(Path.of(System.getProperty("java.library.path"), "libveilsmith_jni.so"),
            Path.of(child.get("file"))),
        child.all());
    assertFalse(child.all().contains("steps aside"), child.all());
    assertEquals("20", child.get("refused"), child.all());
    assertFalse(child.all().contains("accepted="), child.all());
    assertEquals("SignatureException", child.get("control"), child.all());
    // The one line is the control's: the library logs, and the refusals did not.
    assertEquals(
        List.of("VSDSAJNI E dsaVerifyNative: failed to verify. "), child.logLines(), child.all());
  }

  /** With SunEC and SUN removed, the halves handed over fail at init and say why. */
  @Test
  void nobodyToHandOverTo() throws Exception {
    Child child =
        run(List.of("-Djava.library.path=" + System.getProperty("java.library.path")), "alone");
    for (String algorithm : ProviderChild.ALGORITHMS) {
      boolean ec = algorithm.contains("ECDSA");
      assertEquals("InvalidKeyException: VeilSmith does not " + (ec ? "verify" : "sign") + " with "
              + algorithm + ", and no other installed provider offers " + algorithm,
          child.get("handover." + algorithm), child.all());
      assertEquals("InvalidAlgorithmParameterException: VeilSmith " + algorithm
              + " takes no parameters, and no other installed provider offers " + algorithm,
          child.get("parameters." + algorithm), child.all());
    }
    assertEquals("true", child.get("own.SHA256withDSA"), child.all());
    assertTrue(Integer.parseInt(child.get("own.SHA256withECDSA")) >= 8, child.all());
    assertEquals("64", child.get("own.SHA256withECDSAinP1363Format"), child.all());
  }

  /**
   * In a properties-installed VM with the library: VeilSmith serves its halves, the JDK the rest.
   */
  private static void assertServedHalves(Child child, String ecdsaVerifier, String dsaSigner) {
    for (String algorithm : ProviderChild.ALGORITHMS) {
      boolean ec = algorithm.contains("ECDSA");
      assertEquals(ec ? "VeilSmith" : dsaSigner, child.get("sign." + algorithm), child.all());
      assertEquals((ec ? ecdsaVerifier : "VeilSmith") + " true", child.get("verify." + algorithm),
          child.all());
    }
  }

  private Child run(List<String> jvmArgs, String mode) throws Exception {
    List<String> command = new ArrayList<>();
    command.add(Path.of(System.getProperty("java.home"), "bin", "java").toString());
    command.add("-Xcheck:jni");
    command.addAll(jvmArgs);
    command.add("-cp");
    command.add(jarOf(VeilSmithProvider.class) + File.pathSeparator + jarOf(ProviderChild.class));
    command.add(ProviderChild.class.getName());
    command.add(mode);
    Path out = dir.resolve(mode + ".out");
    Path err = dir.resolve(mode + ".err");
    Process process = new ProcessBuilder(command)
                          .redirectOutput(out.toFile())
                          .redirectError(err.toFile())
                          .start();
    process.getOutputStream().close();
    if (!process.waitFor(120, TimeUnit.SECONDS)) {
      process.destroyForcibly();
    }
    String stdout = Files.readString(out, StandardCharsets.UTF_8);
    String stderr = Files.readString(err, StandardCharsets.UTF_8);
    String all = "command: " + command + "\nstdout:\n" + stdout + "stderr:\n" + stderr;
    assertEquals(0, process.exitValue(), all);
    assertFalse(all.contains("WARNING in native method"), all);
    assertFalse(stdout.contains("escaped="), all);

    Map<String, String> values = new LinkedHashMap<>();
    for (String line : stdout.split("\n")) {
      int eq = line.indexOf('=');
      if (eq > 0) {
        values.putIfAbsent(line.substring(0, eq), line.substring(eq + 1));
      }
    }
    List<String> logLines = new ArrayList<>();
    for (String line : stderr.split("\n")) {
      Matcher m = LOG_LINE.matcher(line);
      if (m.matches()) {
        logLines.add(m.group(1) + " " + m.group(2) + " " + m.group(3));
      }
    }
    return new Child(values, logLines, all);
  }

  private static String jarOf(Class<?> c) throws URISyntaxException {
    return Path.of(c.getProtectionDomain().getCodeSource().getLocation().toURI()).toString();
  }
}
