package com.quenvar.trovelis.providertest;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quenvar.trovelis.provider.VeilSmithProvider;
import com.quenvar.trovelis.testlists.Lists;
import com.quenvar.trovelis.testsupport.TimeLimits;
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
import org.bouncycastle.jce.provider.BouncyCastleProvider;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * The provider as a program outside this VM meets it: installed by a security properties file,
 * unavailable (a library missing or empty, a library that fails the self-test), serving alone, and
 * refusing keys without a word on the Android log. Each case runs {@link ProviderChild} in a VM of
 * its own, under -Xcheck:jni too.
 */
class ChildVmTest {
  // An emulated or a busy run stretches every time limit.
  private static final long TIME_FACTOR = TimeLimits.FACTOR;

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
    assertServedBy(child, "VeilSmith");
    assertEquals(List.of(), child.logLines(), child.all());
  }

  @Test
  void missingLibrary() throws Exception {
    Path empty = Files.createDirectory(dir.resolve("no-library"));
    Child child = run(List.of("-Djava.library.path=" + empty), "missing");
    String linkError =
        "java.lang.UnsatisfiedLinkError: no veilsmith_jni in java.library.path: " + empty;
    assertEquals(linkError, child.get("failure"), child.all());
    assertUnavailable(child, "the native library libveilsmith_jni.so did not load: " + linkError);
    assertTrue(child.get("named.SHA256withECDSA").contains("| cause " + linkError), child.all());
  }

  /**
   * An empty file under a library's name, found on java.library.path before the real folder: the
   * VM cannot load it, and the provider says which library and why, whichever of the two it is.
   */
  @ParameterizedTest
  @ValueSource(strings = {"libveilsmith_jni.so", "libveilsmith_provider_jni.so"})
  void emptyLibrary(String library) throws Exception {
    Path folder = Files.createDirectory(dir.resolve("empty"));
    Path file = Files.createFile(folder.resolve(library));
    Child child = run(List.of("-Djava.library.path=" + folder + File.pathSeparator
                              + System.getProperty("java.library.path")),
        "missing");
    assertTrue(child.get("failure").startsWith("java.lang.UnsatisfiedLinkError: " + file + ": "),
        child.all());
    assertUnavailable(
        child, "the native library " + library + " did not load: " + child.get("failure"));
  }

  /**
   * The real facade library and, found first, a provider library that links and answers wrongly:
   * the self-test that catches it is the reason, told once.
   */
  @ParameterizedTest
  @CsvSource({"never, the signature just made does not verify",
      "always, 'the signature just made, over another message, verifies'",
      "silent, the signature just made does not verify",
      "undone, the signature just made could not be verified",
      "no_public_keys, the library refuses the EC public key"})
  void
  failedSelfTest(String stub, String what) throws Exception {
    Path folder = Path.of(System.getProperty("veilsmith.stubs"), "stub-" + stub);
    assertTrue(Files.isRegularFile(folder.resolve("libveilsmith_provider_jni.so")), folder.toString());
    Child child = run(List.of("-Djava.library.path=" + folder + File.pathSeparator
                              + System.getProperty("java.library.path")),
        "missing");
    String reason = "self-test ECDSA P-256 pairwise sign-then-verify failed: " + what;
    assertEquals("java.security.ProviderException: " + reason, child.get("failure"), child.all());
    assertUnavailable(child, reason);
  }

  /**
   * A provider library that passes the self-test and whose DSA signing native then throws the
   * LinkageError of a library replaced under the running VM: the caller gets a ProviderException
   * that names it and carries it, no Error, and the same object signs on with the next message.
   */
  @Test
  void signingNativeThatDoesNotLink() throws Exception {
    Path folder = Path.of(System.getProperty("veilsmith.stubs"), "stub-unlinked");
    assertTrue(Files.isRegularFile(folder.resolve("libveilsmith_provider_jni.so")), folder.toString());
    Child child = run(List.of("-Djava.library.path=" + folder + File.pathSeparator
                              + System.getProperty("java.library.path")),
        "unlinked");
    assertEquals("true", child.get("available"), child.all());
    String error = "java.lang.UnsatisfiedLinkError: dsaSignDigest";
    for (String algorithm : List.of("SHA256withDSA", "SHA256withDSAinP1363Format")) {
      assertEquals("ProviderException: VeilSmith " + algorithm + ": a native did not link: " + error
              + " | cause " + error,
          child.get("unlinked." + algorithm), child.all());
      assertEquals("true", child.get("after." + algorithm), child.all());
    }
    assertEquals("<none>", child.get("escaped"), child.all());
  }

  /**
   * Memory constant in the message's length: a 2 GiB message through update in 64 KiB pieces, in
   * a VM whose heap is 64 MiB, signed and verified by VeilSmith for each algorithm and format,
   * verified by the JDK's provider too, and not verified with its last byte changed.
   */
  @Test
  void streamsTwoGibibytesThroughASmallHeap() throws Exception {
    Child child = run(List.of("-Xmx64m",
                          "-Djava.library.path=" + System.getProperty("java.library.path")),
        "streaming");
    assertEquals(String.valueOf(2L << 30), child.get("bytes"), child.all());
    assertTrue(Long.parseLong(child.get("maxHeap")) <= 64L << 20, child.all());
    for (String algorithm : ProviderChild.ALGORITHMS) {
      assertEquals("VeilSmith", child.get(algorithm + ".signedBy"), child.all());
      assertEquals("true", child.get(algorithm + ".veilsmith"), child.all());
      assertEquals("true", child.get(algorithm + ".jdk"), child.all());
      assertEquals("false", child.get(algorithm + ".changed"), child.all());
    }
    assertEquals(List.of(), child.logLines(), child.all());
    System.out.println("streamed " + child.get("bytes") + " bytes per object; maximum heap "
        + child.get("maxHeap") + ", peak resident " + child.get("vmHWM"));
  }

  /**
   * A veilsmith.namedCurves that names a curve the library does not serve is no silent skip: the
   * provider does not serve at all, and says which name and what the library serves.
   */
  @Test
  void curveSettingNamingAnUnservedCurve() throws Exception {
    Path file = dir.resolve("curves.security");
    Files.writeString(file, "veilsmith.namedCurves=secp256k1, secp192r1\n");
    Child child = run(List.of("-Djava.security.properties=" + file,
                          "-Djava.library.path=" + System.getProperty("java.library.path")),
        "missing");
    String reason = "the security property veilsmith.namedCurves names \"secp192r1\", which is"
        + " not a curve the library serves (it serves "
        + String.join(", ", VeilSmithProvider.libraryCurves()) + ")";
    assertEquals("java.security.ProviderException: " + reason, child.get("failure"), child.all());
    assertUnavailable(child, reason);
  }

  /**
   * What every unavailable provider says, in the child's own lines: constructed and inserted
   * without the libraries, isAvailable false, checkAvailable's error with the reason, each
   * Signature that names it a NoSuchAlgorithmException with the reason, one WARNING line, and
   * those that name no provider served by the JDK's.
   */
  private static void assertUnavailable(Child child, String reason) {
    assertEquals("VeilSmith", child.get("constructed"), child.all());
    assertEquals("1", child.get("inserted"), child.all());
    assertEquals("false", child.get("available"), child.all());
    assertEquals("Optional.empty", child.get("file"), child.all());
    assertEquals("VeilSmith: " + reason + " | cause " + child.get("failure"), child.get("check"),
        child.all());
    // Sixteen Signatures asked VeilSmith, named or not, after isAvailable had probed: one line.
    String warning = "WARNING: VeilSmith is unavailable: " + reason
        + "; Signatures that name no provider come from the providers after it";
    assertEquals(1, child.all().split(Pattern.quote(warning), -1).length - 1, child.all());
    assertEquals(1, child.all().split("VeilSmith is unavailable", -1).length - 1, child.all());
    for (String algorithm : ProviderChild.ALGORITHMS) {
      for (String how : List.of("named.", "object.")) {
        assertEquals("NoSuchAlgorithmException: VeilSmith cannot provide " + algorithm + ": "
                + reason + " | cause " + child.get("failure"),
            child.get(how + algorithm), child.all());
      }
    }
    assertServedBy(child, null);
  }

  @Test
  void refusedKeysWriteNoLogLine() throws Exception {
    Child child =
        run(List.of("-Djava.library.path=" + System.getProperty("java.library.path")), "refused");
    // Installing the provider did not load the libraries; asking did, from the path given.
    assertEquals("true", child.get("available"), child.all());
    assertTrue(
        Files.isSameFile(Path.of(System.getProperty("java.library.path"), "libveilsmith_jni.so"),
            Path.of(child.get("file"))),
        child.all());
    assertEquals("false false", child.get("mappedBeforeAsked"), child.all());
    assertEquals("true true", child.get("mappedAfterAsked"), child.all());
    assertFalse(child.all().contains("unavailable"), child.all());
    assertEquals("32", child.get("refused"), child.all());
    assertFalse(child.all().contains("accepted="), child.all());
    assertEquals("SignatureException SignatureException false false", child.get("control"),
        child.all());
    // The one line is the facade native's, called directly: the library logs, and neither the
    // refusals nor the provider's DSA verifications of what it cannot read did.
    assertEquals(List.of(Lists.line("dsaVerifyNative", "verifyFailed").logcat()), child.logLines(),
        child.all());
  }

  /** With SunEC and SUN removed, VeilSmith alone signs and verifies everything. */
  @Test
  void servesAlone() throws Exception {
    Child child =
        run(List.of("-Djava.library.path=" + System.getProperty("java.library.path")), "alone");
    assertFalse(child.get("providers").contains("SunEC"), child.all());
    assertFalse(child.get("providers").contains("SUN,"), child.all());
    assertServedBy(child, "VeilSmith");
    assertEquals(List.of(), child.logLines(), child.all());
  }

  /**
   * Who served each direction with no provider named, and that the signature held: VeilSmith, or
   * (null) the JDK's provider of the family.
   */
  private static void assertServedBy(Child child, String provider) {
    for (String algorithm : ProviderChild.ALGORITHMS) {
      String expected =
          provider != null ? provider : algorithm.contains("ECDSA") ? "SunEC" : "SUN";
      assertEquals(expected, child.get("sign." + algorithm), child.all());
      assertEquals(expected + " true", child.get("verify." + algorithm), child.all());
    }
  }

  private Child run(List<String> jvmArgs, String mode) throws Exception {
    List<String> command = new ArrayList<>();
    command.add(Path.of(System.getProperty("java.home"), "bin", "java").toString());
    command.add("-Xcheck:jni");
    command.addAll(jvmArgs);
    command.add("-cp");
    command.add(String.join(File.pathSeparator, jarOf(VeilSmithProvider.class),
        jarOf(ProviderChild.class), jarOf(BouncyCastleProvider.class)));
    command.add(ProviderChild.class.getName());
    command.add(mode);
    Path out = dir.resolve(mode + ".out");
    Path err = dir.resolve(mode + ".err");
    Process process = new ProcessBuilder(command)
                          .redirectOutput(out.toFile())
                          .redirectError(err.toFile())
                          .start();
    process.getOutputStream().close();
    if (!process.waitFor(120 * TIME_FACTOR, TimeUnit.SECONDS)) {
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
