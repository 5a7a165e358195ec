package com.quenvar.trovelis.jvmtest;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quenvar.trovelis.common.veilsmith.VSECC;
import java.security.KeyPair;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class EcdsaSignTest {
  private static final byte[] SMALL = TestKeys.bytes(37, 37);
  private static final byte[] MIB = TestKeys.bytes(1 << 20, 20);

  static Stream<Arguments> curvesAndData() {
    Stream.Builder<Arguments> cases = Stream.builder();
    Object[][] curves = {
        {"P-256", TestKeys.EC_P256}, {"P-384", TestKeys.EC_P384}, {"P-521", TestKeys.EC_P521}};
    Object[][] data = {{"empty", new byte[0]}, {"37 bytes", SMALL}, {"1 MiB", MIB}};
    for (Object[] curve : curves) {
      for (Object[] d : data) {
        cases.add(Arguments.of(curve[0] + ", " + d[0], curve[1], d[1]));
      }
    }
    return cases.build();
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("curvesAndData")
  void signatureVerifiesWithTheJdk(String name, KeyPair pair, byte[] data) {
    byte[] dataCopy = data.clone();
    byte[] key = TestKeys.pkcs8(pair);
    byte[] signature = VSECC.ecdsaSignNative(dataCopy, key);
    assertNotNull(signature, name);
    assertTrue(TestKeys.ecdsaVerify(pair, data, signature), "JDK rejects the signature");
    assertArrayEquals(data, dataCopy, "the data is only read");
    assertArrayEquals(TestKeys.pkcs8(pair), key, "the key is only read");

    // It signs these bytes and no others.
    if (data.length > 0) {
      byte[] changed = data.clone();
      changed[changed.length / 2] ^= 1;
      assertFalse(TestKeys.ecdsaVerify(pair, changed, signature));
    }
    // A signature from one curve's key does not hold under another key.
    KeyPair other = pair == TestKeys.EC_P256 ? TestKeys.EC_P384 : TestKeys.EC_P256;
    assertFalse(TestKeys.ecdsaVerify(other, data, signature));
  }

  static Stream<Arguments> refusals() {
    byte[] ecKey = TestKeys.pkcs8(TestKeys.EC_P256);
    return Stream.of(Arguments.of("DSA private key", SMALL, TestKeys.pkcs8(TestKeys.DSA)),
        Arguments.of("RSA private key", SMALL, TestKeys.pkcs8(TestKeys.RSA)),
        Arguments.of("EC public key", SMALL, TestKeys.x509(TestKeys.EC_P256)),
        Arguments.of("garbage key", SMALL, TestKeys.GARBAGE),
        Arguments.of("empty key", SMALL, new byte[0]), Arguments.of("null data", null, ecKey),
        Arguments.of("null key", SMALL, null), Arguments.of("both null", null, null));
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("refusals")
  void refusedGivesNull(String name, byte[] data, byte[] key) {
    assertNull(VSECC.ecdsaSignNative(data, key), name);
  }
}
