package com.quenvar.trovelis.jvmtest;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotSame;
import static org.junit.jupiter.api.Assertions.assertNull;

import com.quenvar.trovelis.common.veilsmith.VSAsymKeyFactory;
import com.quenvar.trovelis.common.veilsmith.VSDSAPublicKey;
import com.quenvar.trovelis.common.veilsmith.VSECCPrivateKey;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** Key validation and key type queries, over one table of key encodings. */
class KeyQueriesTest {
  private static final String DSA_PUBLIC = "VSDSAPublic";
  private static final String ECC_PRIVATE = "VSECCPrivate";
  private static final String UNKNOWN = "VSKeyUnknown";

  static Stream<Arguments> keys() {
    return Stream.of(
        // name, bytes, isValidPKCS8Bytes, isValidX509Bytes, getPublicKeyType, getPrivateKeyType
        Arguments.of(
            "EC P-256 PKCS#8", TestKeys.pkcs8(TestKeys.EC_P256), true, false, UNKNOWN, ECC_PRIVATE),
        Arguments.of(
            "EC P-384 PKCS#8", TestKeys.pkcs8(TestKeys.EC_P384), true, false, UNKNOWN, ECC_PRIVATE),
        Arguments.of(
            "EC P-521 PKCS#8", TestKeys.pkcs8(TestKeys.EC_P521), true, false, UNKNOWN, ECC_PRIVATE),
        Arguments.of(
            "EC P-256 X.509", TestKeys.x509(TestKeys.EC_P256), false, false, UNKNOWN, UNKNOWN),
        Arguments.of("DSA X.509", TestKeys.x509(TestKeys.DSA), false, true, DSA_PUBLIC, UNKNOWN),
        Arguments.of("DSA PKCS#8", TestKeys.pkcs8(TestKeys.DSA), false, false, UNKNOWN, UNKNOWN),
        Arguments.of("RSA X.509", TestKeys.x509(TestKeys.RSA), false, false, UNKNOWN, UNKNOWN),
        Arguments.of("RSA PKCS#8", TestKeys.pkcs8(TestKeys.RSA), false, false, UNKNOWN, UNKNOWN),
        Arguments.of("garbage", TestKeys.GARBAGE, false, false, UNKNOWN, UNKNOWN),
        Arguments.of("empty", new byte[0], false, false, UNKNOWN, UNKNOWN),
        Arguments.of("DSA X.509 cut short", cut(TestKeys.x509(TestKeys.DSA)), false, false, UNKNOWN,
            UNKNOWN),
        Arguments.of("EC PKCS#8 cut short", cut(TestKeys.pkcs8(TestKeys.EC_P256)), false, false,
            UNKNOWN, UNKNOWN));
  }

  private static byte[] cut(byte[] der) {
    return java.util.Arrays.copyOf(der, der.length - 1);
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("keys")
  void validation(String name, byte[] bytes, boolean pkcs8, boolean x509, String publicType,
      String privateType) {
    assertEquals(pkcs8, VSECCPrivateKey.isValidPKCS8Bytes(bytes.clone()), "isValidPKCS8Bytes");
    assertEquals(x509, VSDSAPublicKey.isValidX509Bytes(bytes.clone()), "isValidX509Bytes");
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("keys")
  void keyTypes(String name, byte[] bytes, boolean pkcs8, boolean x509, String publicType,
      String privateType) {
    String firstPublic = VSAsymKeyFactory.getPublicKeyType(bytes.clone());
    String secondPublic = VSAsymKeyFactory.getPublicKeyType(bytes.clone());
    assertEquals(publicType, firstPublic, "getPublicKeyType");
    assertEquals(publicType, secondPublic, "getPublicKeyType, again");
    assertNotSame(firstPublic, secondPublic, "each call makes its own String");

    String firstPrivate = VSAsymKeyFactory.getPrivateKeyType(bytes.clone());
    String secondPrivate = VSAsymKeyFactory.getPrivateKeyType(bytes.clone());
    assertEquals(privateType, firstPrivate, "getPrivateKeyType");
    assertEquals(privateType, secondPrivate, "getPrivateKeyType, again");
    assertNotSame(firstPrivate, secondPrivate, "each call makes its own String");
  }

  @Test
  void nullArguments() {
    assertFalse(VSECCPrivateKey.isValidPKCS8Bytes(null));
    assertFalse(VSDSAPublicKey.isValidX509Bytes(null));
    assertNull(VSAsymKeyFactory.getPublicKeyType(null));
    assertNull(VSAsymKeyFactory.getPrivateKeyType(null));
  }

  @Test
  void namesMatchTheFacadeConstants() {
    assertEquals(VSAsymKeyFactory.DSA_PUBLIC,
        VSAsymKeyFactory.getPublicKeyType(TestKeys.x509(TestKeys.DSA)));
    assertEquals(VSAsymKeyFactory.ECC_PRIVATE,
        VSAsymKeyFactory.getPrivateKeyType(TestKeys.pkcs8(TestKeys.EC_P256)));
    assertEquals(
        VSAsymKeyFactory.KEY_UNKNOWN, VSAsymKeyFactory.getPrivateKeyType(TestKeys.GARBAGE));
  }
}
