package com.quenvar.trovelis.jvmtest;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;

import com.quenvar.trovelis.common.veilsmith.VSDSA;
import java.io.File;
import java.io.IOException;
import java.net.URISyntaxException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The natives' Android log lines. On a host, liblog writes each line to stderr as
 * "TAG P MM-DD hh:mm:ss PID TID message", and stderr of the native code cannot be captured
 * inside this VM, so each case runs one call in a child VM (under -Xcheck:jni too) and reads
 * back every log line that child wrote.
 */
class LogLinesTest {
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

  /** One expected log line: tag, priority letter, whole message. */
  private static String line(String tag, String message) {
    return tag + " E " + message;
  }

  private static final String DSA = "VSDSAJNI";
  private static final String ECC = "VSECCJNI";
  private static final String FACTORY = "VSAsymKeyFactoryJNI";
  private static final String DSA_NULL =
      "dsaVerifyNative: !j_data || !j_signature || !j_publicKeyX509Bytes. ";
  private static final String DSA_RST = "dsaVerifyNative: !j_rst || env.GetArrayLength(j_rst) < 1";
  private static final String DSA_INIT = "dsaVerifyNative: failed to init VSDSA::Key. ";
  private static final String DSA_VERIFY = "dsaVerifyNative: failed to verify. ";

  static Stream<Arguments> calls() {
    return Stream.of(
        // name, driver arguments, expected stdout result, expected log lines
        Arguments.of("dsa good", "dsa data sig dsapub f", "true [true]", List.of()),
        Arguments.of("dsa wrong data", "dsa sig sig dsapub t", "true [false]", List.of()),
        Arguments.of("dsa malformed signature", "dsa data badsig dsapub t", "false [false]",
            List.of(line(DSA, DSA_VERIFY))),
        Arguments.of(
            "dsa null data", "dsa null sig dsapub t", "false [true]", List.of(line(DSA, DSA_NULL))),
        Arguments.of("dsa null signature", "dsa data null dsapub t", "false [true]",
            List.of(line(DSA, DSA_NULL))),
        Arguments.of(
            "dsa null key", "dsa data sig null t", "false [true]", List.of(line(DSA, DSA_NULL))),
        Arguments.of(
            "dsa all null", "dsa null null null null", "false null", List.of(line(DSA, DSA_NULL))),
        Arguments.of(
            "dsa null rst", "dsa data sig dsapub null", "false null", List.of(line(DSA, DSA_RST))),
        Arguments.of(
            "dsa empty rst", "dsa data sig dsapub ", "false []", List.of(line(DSA, DSA_RST))),
        Arguments.of("dsa rejected key, rst of 3", "dsa data sig garbage ttt",
            "false [false, true, true]", List.of(line(DSA, DSA_INIT))),
        Arguments.of(
            "dsa EC key", "dsa data sig ecpub t", "false [false]", List.of(line(DSA, DSA_INIT))),
        Arguments.of("ecdsa good", "ecdsa data ecpriv", "true", List.of()),
        Arguments.of("ecdsa null data", "ecdsa null ecpriv", "false",
            List.of(line(ECC, "ecdsaSignNative: !j_data || !j_privateKeyPKCS8Bytes. "))),
        Arguments.of("ecdsa both null", "ecdsa null null", "false",
            List.of(line(ECC, "ecdsaSignNative: !j_data || !j_privateKeyPKCS8Bytes. "))),
        Arguments.of("ecdsa DSA key", "ecdsa data dsapriv", "false",
            List.of(line(ECC, "ecdsaSignNative: failed to init VSECC::Key. "))),
        Arguments.of("pubtype DSA", "pubtype dsapub", "VSDSAPublic", List.of()),
        Arguments.of(
            "pubtype EC, accepted but not recognised", "pubtype ecpub", "VSKeyUnknown", List.of()),
        Arguments.of("pubtype null", "pubtype null", "null",
            List.of(line(FACTORY, "getPublicKeyType: !j_X509Bytes. "))),
        Arguments.of("pubtype garbage", "pubtype garbage", "VSKeyUnknown",
            List.of(line(FACTORY, "getPublicKeyType: failed to init VSAsymKey. "))),
        Arguments.of("privtype EC", "privtype ecpriv", "VSECCPrivate", List.of()),
        Arguments.of("privtype DSA, accepted but not recognised", "privtype dsapriv",
            "VSKeyUnknown", List.of()),
        Arguments.of("privtype null", "privtype null", "null",
            List.of(line(FACTORY, "getPrivateKeyType: !j_PKCS8Bytes. "))),
        Arguments.of("privtype garbage", "privtype garbage", "VSKeyUnknown",
            List.of(line(FACTORY, "getPrivateKeyType: failed to init VSAsymKey. "))),
        Arguments.of("validation writes no lines", "pkcs8 garbage", "false", List.of()),
        Arguments.of("validation of null writes no lines", "x509 null", "false", List.of()),
        Arguments.of("hex2bin rejected writes no lines", "hex2bin hexbad", "null", List.of()),
        Arguments.of("bin2hex null writes no lines", "bin2hex null", "null", List.of()));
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
    if (!child.waitFor(60, TimeUnit.SECONDS)) {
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
