package com.quenvar.trovelis.jvmtest;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quenvar.trovelis.common.veilsmith.VSDSA;
import java.util.Arrays;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class DsaVerifyTest {
  private static final byte[] DATA =
      "the quick brown fox".getBytes(java.nio.charset.StandardCharsets.UTF_8);
  private static final byte[] SIG = TestKeys.dsaSign(DATA);
  private static final byte[] EMPTY = new byte[0];
  private static final byte[] EMPTY_SIG = TestKeys.dsaSign(EMPTY);
  private static final byte[] MIB = TestKeys.bytes(1 << 20, 7);
  private static final byte[] MIB_SIG = TestKeys.dsaSign(MIB);
  private static final byte[] KEY = TestKeys.x509(TestKeys.DSA);

  private static byte[] flipLastBit(byte[] signature) {
    // The last byte is the low byte of s, so the DER frame stays well formed
    // and only the value changes.
    byte[] out = signature.clone();
    out[out.length - 1] ^= 1;
    return out;
  }

  private static byte[] otherData() {
    byte[] out = DATA.clone();
    out[0] ^= 0x20;
    return out;
  }

  static Stream<Arguments> outcomes() {
    boolean[] t = {true};
    boolean[] f = {false};
    return Stream.of(
        // name, data, signature, key, rst before, expected return, expected rst after
        Arguments.of("good signature", DATA, SIG, KEY, f, true, t),
        Arguments.of("good signature over empty data", EMPTY, EMPTY_SIG, KEY, f, true, t),
        Arguments.of("good signature over 1 MiB", MIB, MIB_SIG, KEY, f, true, t),
        Arguments.of("good signature, rst of 3", DATA, SIG, KEY, new boolean[] {false, false, true},
            true, new boolean[] {true, false, true}),
        Arguments.of("wrong data", otherData(), SIG, KEY, t, true, f),
        Arguments.of("empty data with another's signature", EMPTY, SIG, KEY, t, true, f),
        Arguments.of("flipped bit in signature", DATA, flipLastBit(SIG), KEY, t, true, f),
        Arguments.of("signature of 1 MiB with data changed", Arrays.copyOf(MIB, MIB.length - 1),
            MIB_SIG, KEY, t, true, f),
        Arguments.of("malformed signature", DATA, TestKeys.GARBAGE, KEY, t, false, f),
        Arguments.of(
            "truncated signature", DATA, Arrays.copyOf(SIG, SIG.length - 3), KEY, t, false, f),
        Arguments.of("empty signature", DATA, EMPTY, KEY, t, false, f),
        Arguments.of("null data", null, SIG, KEY, t, false, t),
        Arguments.of("null signature", DATA, null, KEY, t, false, t),
        Arguments.of("null key", DATA, SIG, null, t, false, t),
        Arguments.of("all inputs null", null, null, null, t, false, t),
        Arguments.of("null rst", DATA, SIG, KEY, null, false, null),
        Arguments.of("rst of length 0", DATA, SIG, KEY, new boolean[0], false, new boolean[0]),
        Arguments.of("rst of 3, rejected key", DATA, SIG, TestKeys.GARBAGE,
            new boolean[] {true, true, true}, false, new boolean[] {false, true, true}),
        Arguments.of("rst of 1, rejected key", DATA, SIG, TestKeys.GARBAGE, t, false, f),
        Arguments.of("EC public key", DATA, SIG, TestKeys.x509(TestKeys.EC_P256), t, false, f),
        Arguments.of("RSA public key", DATA, SIG, TestKeys.x509(TestKeys.RSA), t, false, f),
        Arguments.of("DSA private key", DATA, SIG, TestKeys.pkcs8(TestKeys.DSA), t, false, f),
        Arguments.of("empty key", DATA, SIG, EMPTY, t, false, f));
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("outcomes")
  void outcome(String name, byte[] data, byte[] signature, byte[] key, boolean[] rstBefore,
      boolean expected, boolean[] rstAfter) {
    boolean[] rst = rstBefore == null ? null : rstBefore.clone();
    byte[] dataCopy = data == null ? null : data.clone();
    byte[] signatureCopy = signature == null ? null : signature.clone();
    byte[] keyCopy = key == null ? null : key.clone();

    assertEquals(expected, VSDSA.dsaVerifyNative(dataCopy, signatureCopy, keyCopy, rst), name);
    assertArrayEquals(rstAfter, rst, "rst afterwards");
    // The inputs are only read.
    assertArrayEquals(data, dataCopy);
    assertArrayEquals(signature, signatureCopy);
    assertArrayEquals(key, keyCopy);
  }

  @ParameterizedTest(name = "fresh signature {index}")
  @MethodSource("sizes")
  void freshSignaturesOfManySizesHold(int size) {
    byte[] data = TestKeys.bytes(size, size);
    boolean[] rst = {false};
    assertTrue(VSDSA.dsaVerifyNative(data, TestKeys.dsaSign(data), KEY, rst));
    assertTrue(rst[0]);
  }

  static Stream<Integer> sizes() {
    return Stream.of(1, 2, 63, 64, 65, 1000, 65537);
  }
}
