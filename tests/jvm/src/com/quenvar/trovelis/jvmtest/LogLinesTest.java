package com.quenvar.trovelis.jvmtest;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;

import com.quenvar.trovelis.common.veilsmith.VSDSA;
import com.quenvar.trovelis.testlists.Lists;
import com.quenvar.trovelis.testsupport.TimeLimits;
import java.io.File;
import java.io.IOException;
import java.net.URISyntaxException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The natives' Android log lines. On a host, liblog writes each line to stderr as
 * "TAG P MM-DD hh:mm:ss PID TID message", and stderr of the native code cannot be captured
 * inside this VM, so each case runs one call in a child VM (under -Xcheck:jni too) and reads
 * back every log line that child wrote. The expected lines are those of
 * tests/expected_log_lines.tsv.
 */
class LogLinesTest {
  // An emulated or a busy run stretches every time limit.
  private static final long TIME_FACTOR = TimeLimits.FACTOR;

  private static final Pattern LOG_LINE = Pattern.compile(
      "^(\\S+) ([VDIWEFS]) \\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d(?:\\.\\d+)?\\s+\\d+\\s+\\d+ (.*)$");

  @TempDir static Path dir;
  private static final Map<String, byte[]> INPUTS = new java.util.LinkedHashMap<>();

  @BeforeAll
  static void writeInputs() throws IOException {
    byte[] data = "log lines".getBytes(StandardCharsets.UTF_8);
    INPUTS.put("data", data);
    INPUTS.put("sig", TestKeys.dsaSign(data));
    INPUTS.put("badsig", TestKeys.GARBAGE);
    INPUTS.put("dsapub", TestKeys.x509(TestKeys.DSA));
    INPUTS.put("ecpub", TestKeys.x509(TestKeys.EC_P256));
    INPUTS.put("ecpriv", TestKeys.pkcs8(TestKeys.EC_P256));
    INPUTS.put("dsapriv", TestKeys.pkcs8(TestKeys.DSA));
    INPUTS.put("garbage", TestKeys.GARBAGE);
    INPUTS.put("hexbad", "0x1".getBytes(StandardCharsets.UTF_8));
    for (Map.Entry<String, byte[]> e : INPUTS.entrySet()) {
      Files.write(dir.resolve(e.getKey()), e.getValue());
    }
  }

  /** The line of the table tests/expected_log_lines.tsv, as liblog writes it on a host. */
  private static String line(String nativeName, String key) {
    return Lists.line(nativeName, key).logcat();
  }

  private static final String DSA = "dsaVerifyNative";
  private static final String ECC = "ecdsaSignNative";
  private static final String PUBLIC = "getPublicKeyType";
  private static final String PRIVATE = "getPrivateKeyType";

  static Stream<Arguments> calls() {
    return Stream.of(
        // name, driver arguments (the native, then its inputs), expected stdout result,
        // expected log lines
        Arguments.of("dsa good", "dsaVerifyNative data sig dsapub f", "true [true]", List.of()),
        Arguments.of(
            "dsa wrong data", "dsaVerifyNative sig sig dsapub t", "true [false]", List.of()),
        Arguments.of("dsa malformed signature", "dsaVerifyNative data badsig dsapub t",
            "false [false]", List.of(line(DSA, "verifyFailed"))),
        Arguments.of("dsa null data", "dsaVerifyNative null sig dsapub t", "false [true]",
            List.of(line(DSA, "nullInput"))),
        Arguments.of("dsa null signature", "dsaVerifyNative data null dsapub t", "false [true]",
            List.of(line(DSA, "nullInput"))),
        Arguments.of("dsa null key", "dsaVerifyNative data sig null t", "false [true]",
            List.of(line(DSA, "nullInput"))),
        Arguments.of("dsa all null", "dsaVerifyNative null null null null", "false null",
            List.of(line(DSA, "nullInput"))),
        Arguments.of("dsa null rst", "dsaVerifyNative data sig dsapub null", "false null",
            List.of(line(DSA, "noResultSlot"))),
        Arguments.of("dsa empty rst", "dsaVerifyNative data sig dsapub ", "false []",
            List.of(line(DSA, "noResultSlot"))),
        Arguments.of("dsa rejected key, rst of 3", "dsaVerifyNative data sig garbage ttt",
            "false [false, true, true]", List.of(line(DSA, "initFailed"))),
        Arguments.of("dsa EC key", "dsaVerifyNative data sig ecpub t", "false [false]",
            List.of(line(DSA, "initFailed"))),
        Arguments.of("ecdsa good", "ecdsaSignNative data ecpriv", "true", List.of()),
        Arguments.of("ecdsa null data", "ecdsaSignNative null ecpriv", "false",
            List.of(line(ECC, "nullInput"))),
        Arguments.of("ecdsa both null", "ecdsaSignNative null null", "false",
            List.of(line(ECC, "nullInput"))),
        Arguments.of("ecdsa DSA key", "ecdsaSignNative data dsapriv", "false",
            List.of(line(ECC, "initFailed"))),
        Arguments.of("pubtype DSA", "getPublicKeyType dsapub", "VSDSAPublic", List.of()),
        Arguments.of("pubtype EC, accepted but not recognised", "getPublicKeyType ecpub",
            "VSKeyUnknown", List.of()),
        Arguments.of("pubtype null", "getPublicKeyType null", "null",
            List.of(line(PUBLIC, "nullInput"))),
        Arguments.of("pubtype garbage", "getPublicKeyType garbage", "VSKeyUnknown",
            List.of(line(PUBLIC, "initFailed"))),
        Arguments.of("privtype EC", "getPrivateKeyType ecpriv", "VSECCPrivate", List.of()),
        Arguments.of("privtype DSA, accepted but not recognised", "getPrivateKeyType dsapriv",
            "VSKeyUnknown", List.of()),
        Arguments.of("privtype null", "getPrivateKeyType null", "null",
            List.of(line(PRIVATE, "nullInput"))),
        Arguments.of("privtype garbage", "getPrivateKeyType garbage", "VSKeyUnknown",
            List.of(line(PRIVATE, "initFailed"))),
        Arguments.of(
            "validation writes no lines", "isValidPKCS8Bytes garbage", "false", List.of()),
        Arguments.of(
            "validation of null writes no lines", "isValidX509Bytes null", "false", List.of()),
        Arguments.of("hex2bin rejected writes no lines", "hex2bin hexbad", "null", List.of()),
        Arguments.of("bin2hex null writes no lines", "bin2hex null", "null", List.of()));
  }

  /**
   * Lines that no input reaches in a VM: the real library fails to sign with a key it took only
   * when OpenSSL cannot allocate. The unit tests make the fake library fail instead.
   */
  private static final Set<String> UNREACHED = Set.of(line(ECC, "signFailed"));

  /**
   * The cases call every native of libveilsmith_jni.so that the facade declares, and expect every line
   * that the table gives those natives but {@link #UNREACHED} (the fatal path's lines are the
   * real-VM fault tests').
   */
  @Test
  void casesCoverEveryListedNativeAndLine() {
    Set<String> called = new TreeSet<>();
    Set<String> expected = new TreeSet<>();
    calls().forEach(a -> {
      called.add(((String) a.get()[1]).split(" ", 2)[0]);
      for (Object l : (List<?>) a.get()[3]) {
        expected.add((String) l);
      }
    });
    Set<String> natives = Lists.nativeMethods(VSDSA.class);
    assertEquals(natives, called, "the facade's natives against the natives that the cases call");
    Set<String> tableLines = new TreeSet<>();
    for (Lists.LogLine l : Lists.lines()) {
      if (natives.contains(l.nativeName()) && !UNREACHED.contains(l.logcat())) {
        tableLines.add(l.logcat());
      }
    }
    assertFalse(tableLines.isEmpty(), "no lines of the facade's natives in the table");
    assertEquals(tableLines, expected, "the table's lines against the lines the cases expect");
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("calls")
  void exactLogLines(String name, String driverArgs, String expectedResult, List<String> expected)
      throws Exception {
    List<String> command = new ArrayList<>();
    command.add(Path.of(System.getProperty("java.home"), "bin", "java").toString());
    command.add("-Xcheck:jni");
    command.add("--enable-native-access=ALL-UNNAMED");
    command.add("-Djava.library.path=" + System.getProperty("java.library.path"));
    command.add("-cp");
    command.add(jarOf(LogDriver.class) + File.pathSeparator + jarOf(VSDSA.class));
    command.add(LogDriver.class.getName());
    // A trailing blank stands for an empty rst, which split() would drop.
    String[] parts = driverArgs.split(" ", -1);
    for (int i = 0; i < parts.length; i++) {
      String part = parts[i];
      boolean isInput = i > 0 && INPUTS.containsKey(part);
      command.add(isInput ? dir.resolve(part).toString() : part);
    }

    Process child = new ProcessBuilder(command).start();
    child.getOutputStream().close();
    // Both pipes are small; read stderr on a thread so that neither can fill and stall.
    final byte[][] err = new byte[1][];
    Thread errReader = new Thread(() -> {
      try {
        err[0] = child.getErrorStream().readAllBytes();
      } catch (IOException e) {
        err[0] = ("reading stderr: " + e).getBytes(StandardCharsets.UTF_8);
      }
    });
    errReader.start();
    String out = new String(child.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
    errReader.join();
    if (!child.waitFor(60 * TIME_FACTOR, TimeUnit.SECONDS)) {
      child.destroyForcibly();
    }
    String stderr = new String(err[0], StandardCharsets.UTF_8);
    String both = "stdout:\n" + out + "stderr:\n" + stderr;

    assertEquals(0, child.exitValue(), both);
    assertFalse(
        out.contains("WARNING in native method") || stderr.contains("WARNING in native method"),
        both);
    assertEquals(List.of("result: " + expectedResult), out.lines().toList(), both);

    List<String> logged = new ArrayList<>();
    for (String l : stderr.split("\n", -1)) {
      Matcher m = LOG_LINE.matcher(l);
      if (m.matches()) {
        logged.add(m.group(1) + " " + m.group(2) + " " + m.group(3));
      }
    }
    assertEquals(expected, logged, both);
  }

  private static String jarOf(Class<?> c) throws URISyntaxException {
    return Path.of(c.getProtectionDomain().getCodeSource().getLocation().toURI()).toString();
  }
}
