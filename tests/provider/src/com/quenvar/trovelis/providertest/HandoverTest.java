package com.quenvar.trovelis.providertest;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quenvar.trovelis.provider.VeilSmithProvider;
import java.nio.ByteBuffer;
import java.security.InvalidAlgorithmParameterException;
import java.security.InvalidKeyException;
import java.security.KeyPair;
import java.security.Provider;
import java.security.SecureRandom;
import java.security.Security;
import java.security.Signature;
import java.security.SignatureException;
import java.security.interfaces.ECPublicKey;
import java.security.spec.AlgorithmParameterSpec;
import java.security.spec.ECGenParameterSpec;
import java.security.spec.ECParameterSpec;
import java.util.Arrays;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * A Signature that settled on VeilSmith before it saw a key still does the half that VeilSmith
 * does not, through the provider JCA would have chosen: SunEC verifies ECDSA, SUN signs DSA.
 */
class HandoverTest {
  private static final Provider INSTALLED = new VeilSmithProvider();
  private static final Provider SUN_EC = TestProviders.jdk("SunEC");
  private static final Provider SUN = TestProviders.jdk("SUN");

  @BeforeAll
  static void insertFirst() {
    assertEquals(1, Security.insertProviderAt(INSTALLED, 1));
  }

  @AfterAll
  static void remove() {
    Security.removeProvider(INSTALLED.getName());
  }

  /** The ways a program comes to hold VeilSmith's Signature before init. */
  enum Settle {
    GET_PROVIDER,
    SET_PARAMETER,
    NAMED,
    OBJECT;

    Signature signature(String algorithm) throws Exception {
      switch (this) {
        case GET_PROVIDER: {
          Signature s = Signature.getInstance(algorithm);
          s.getProvider();
          return s;
        }
        case SET_PARAMETER: {
          Signature s = Signature.getInstance(algorithm);
          s.setParameter(null);
          return s;
        }
        case NAMED:
          return Signature.getInstance(algorithm, VeilSmithProvider.NAME);
        default:
          return Signature.getInstance(algorithm, TestProviders.VEILSMITH);
      }
    }
  }

  static Stream<Arguments> settled() {
    Stream.Builder<Arguments> cases = Stream.builder();
    for (String algorithm : ProviderChild.ALGORITHMS) {
      for (Settle settle : Settle.values()) {
        boolean ec = algorithm.contains("ECDSA");
        cases.add(Arguments.of(algorithm, settle, ec ? Keys.EC_P384 : Keys.DSA_3072));
      }
    }
    return cases.build();
  }

  /**
   * Both halves on one object, in turns: the handed-over half meets the JDK's own signatures both
   * ways, and the library's half stays the library's (it refuses a key without an encoding that
   * SunEC would sign with, and takes a bare X.509 DSA key that SUN would refuse).
   */
  @ParameterizedTest(name = "{0} after {1}")
  @MethodSource("settled")
  void bothHalvesOnASettledSignature(String algorithm, Settle settle, KeyPair pair)
      throws Exception {
    Signature signature = settle.signature(algorithm);
    assertEquals("VeilSmith", signature.getProvider().getName());
    boolean ec = algorithm.contains("ECDSA");
    Provider jdk = ec ? SUN_EC : SUN;
    byte[] data = Keys.bytes(300, settle.ordinal());
    byte[] other = Keys.flip(data, 7);
    for (int round = 0; round < 2; round++) {
      if (ec) {
        byte[] sig = Keys.sign(algorithm, jdk, pair.getPrivate(), data);
        signature.initVerify(pair.getPublic());
        signature.update(data);
        assertTrue(signature.verify(sig), "SunEC's signature, round " + round);
        signature.update(other);
        assertFalse(Keys.holds(signature, sig), "over other data, round " + round);

        signature.initSign(pair.getPrivate());
        signature.update(data);
        assertTrue(Keys.verify(algorithm, jdk, pair.getPublic(), data, signature.sign()));
        InvalidKeyException e =
            assertThrows(InvalidKeyException.class, () -> signature.initSign(Keys.opaque(pair)));
        assertTrue(e.getMessage().contains("opaque or hardware key"), e.getMessage());
      } else {
        signature.initSign(pair.getPrivate());
        signature.update(data);
        byte[] sig = signature.sign();
        assertTrue(Keys.verify(algorithm, jdk, pair.getPublic(), data, sig), "round " + round);
        assertTrue(Keys.verify(algorithm, TestProviders.VEILSMITH, pair.getPublic(), data, sig));
        assertFalse(Keys.verify(algorithm, jdk, pair.getPublic(), other, sig));

        signature.initVerify(new Keys.FakePublic("DSA", "X.509", pair.getPublic().getEncoded()));
        signature.update(data);
        assertTrue(signature.verify(Keys.sign(algorithm, jdk, pair.getPrivate(), data)));
      }
      assertEquals("VeilSmith", signature.getProvider().getName());
    }
  }

  /** Every engine call of the handed-over half, with offsets and buffers, goes through whole. */
  @ParameterizedTest
  @ValueSource(strings = {"SHA256withDSA", "SHA256withDSAinP1363Format"})
  void dsaSigningTakesEveryFormOfInput(String algorithm) throws Exception {
    byte[] data = Keys.bytes(64, 3);
    Signature signer = Signature.getInstance(algorithm, TestProviders.VEILSMITH);
    signer.initSign(Keys.DSA_2048.getPrivate(), new SecureRandom());
    signer.update(data[0]);
    byte[] padded = new byte[data.length + 4];
    System.arraycopy(data, 0, padded, 4, data.length);
    signer.update(padded, 5, 30);
    ByteBuffer direct = ByteBuffer.allocateDirect(data.length - 31);
    direct.put(data, 31, data.length - 31).flip();
    signer.update(direct);
    assertEquals(0, direct.remaining());
    byte[] out = new byte[200];
    int length = signer.sign(out, 9, out.length - 9);
    byte[] sig = Arrays.copyOfRange(out, 9, 9 + length);
    assertTrue(Keys.verify(algorithm, SUN, Keys.DSA_2048.getPublic(), data, sig));
    assertArrayEquals(new byte[9], Arrays.copyOf(out, 9));
  }

  @ParameterizedTest
  @ValueSource(strings = {"SHA256withECDSA", "SHA256withECDSAinP1363Format"})
  void ecdsaVerificationTakesEveryFormOfInput(String algorithm) throws Exception {
    byte[] data = Keys.bytes(64, 4);
    byte[] sig = Keys.sign(algorithm, SUN_EC, Keys.EC_P256.getPrivate(), data);
    byte[] framed = new byte[sig.length + 10];
    System.arraycopy(sig, 0, framed, 6, sig.length);
    Signature verifier = Signature.getInstance(algorithm, TestProviders.VEILSMITH);
    verifier.initVerify(Keys.EC_P256.getPublic());
    verifier.update(ByteBuffer.wrap(data, 0, 10));
    verifier.update(data, 10, data.length - 10);
    assertTrue(verifier.verify(framed, 6, sig.length));
    verifier.update(data);
    // SunEC's own answers come through unchanged: an exception for DER it cannot read, false for
    // r||s of the wrong length.
    if (algorithm.endsWith("P1363Format")) {
      assertFalse(verifier.verify(Keys.GARBAGE));
    } else {
      assertThrows(SignatureException.class, () -> verifier.verify(Keys.GARBAGE));
    }
  }

  /**
   * Parameters before init settle on VeilSmith and then belong to SunEC, which checks them against
   * the key for either half; the library takes none.
   */
  @Test
  void ecdsaParametersBeforeInitReachSunEc() throws Exception {
    ECParameterSpec p256 = ((ECPublicKey) Keys.EC_P256.getPublic()).getParams();
    ECParameterSpec p384 = ((ECPublicKey) Keys.EC_P384.getPublic()).getParams();
    byte[] data = Keys.bytes(50, 5);
    byte[] sig = Keys.sign("SHA256withECDSA", SUN_EC, Keys.EC_P256.getPrivate(), data);

    Signature verifier = Signature.getInstance("SHA256withECDSA");
    verifier.setParameter(p256);
    assertEquals("VeilSmith", verifier.getProvider().getName());
    verifier.initVerify(Keys.EC_P256.getPublic());
    verifier.update(data);
    assertTrue(verifier.verify(sig));
    // Once handed over, parameters go to SunEC as they come.
    InvalidAlgorithmParameterException mismatch =
        assertThrows(InvalidAlgorithmParameterException.class, () -> verifier.setParameter(p384));
    assertTrue(mismatch.getMessage().contains("does not match"), mismatch.getMessage());

    Signature wrongCurve = Signature.getInstance("SHA256withECDSA");
    wrongCurve.setParameter(p384);
    InvalidKeyException refused = assertThrows(
        InvalidKeyException.class, () -> wrongCurve.initVerify(Keys.EC_P256.getPublic()));
    assertTrue(refused.getMessage().startsWith(
                   "VeilSmith does not verify with SHA256withECDSA, and SunEC, which does,"),
        refused.getMessage());

    // Signing with parameters set first goes to SunEC too, which holds them: it signs with a
    // matching curve and refuses a key on another.
    Signature signer = Signature.getInstance("SHA256withECDSA", TestProviders.VEILSMITH);
    signer.setParameter(p256);
    signer.initSign(Keys.EC_P256.getPrivate());
    signer.update(data);
    assertTrue(
        Keys.verify("SHA256withECDSA", SUN_EC, Keys.EC_P256.getPublic(), data, signer.sign()));
    Signature wrongCurveSigner = Signature.getInstance("SHA256withECDSA", TestProviders.VEILSMITH);
    wrongCurveSigner.setParameter(p384);
    InvalidKeyException notThisCurve = assertThrows(
        InvalidKeyException.class, () -> wrongCurveSigner.initSign(Keys.EC_P256.getPrivate()));
    assertTrue(notThisCurve.getMessage().startsWith(
                   "VeilSmith SHA256withECDSA takes no parameters, and SunEC, which holds"),
        notThisCurve.getMessage());
    // Dropped, they leave signing to the library again.
    signer.setParameter(null);
    signer.initSign(Keys.EC_P256.getPrivate());
    signer.update(data);
    assertTrue(
        Keys.verify("SHA256withECDSA", SUN_EC, Keys.EC_P256.getPublic(), data, signer.sign()));
  }

  static Stream<Arguments> refusedParameters() {
    return Stream.of(
        // algorithm, parameters, the provider that refuses them
        Arguments.of("SHA256withECDSA", new ECGenParameterSpec("secp256r1"), "SunEC"),
        Arguments.of("SHA256withECDSAinP1363Format", new ECGenParameterSpec("secp256r1"), "SunEC"),
        Arguments.of("SHA256withDSA", new ECGenParameterSpec("secp256r1"), "SUN"),
        Arguments.of("SHA256withDSAinP1363Format",
            ((ECPublicKey) Keys.EC_P256.getPublic()).getParams(), "SUN"));
  }

  /**
   * Named, VeilSmith passes on the next provider's refusal. (Unnamed, JCA's own selection by
   * parameters asks each provider in turn and reports the last refusal.)
   */
  @ParameterizedTest(name = "{0} {2}")
  @MethodSource("refusedParameters")
  void parametersTheNextProviderRefuses(
      String algorithm, AlgorithmParameterSpec params, String refuser) throws Exception {
    Signature signature = Signature.getInstance(algorithm, VeilSmithProvider.NAME);
    InvalidAlgorithmParameterException e = assertThrows(
        InvalidAlgorithmParameterException.class, () -> signature.setParameter(params));
    assertTrue(e.getMessage().startsWith(
                   "VeilSmith " + algorithm + " takes no parameters, and " + refuser + ", which "),
        e.getMessage());
    // Nothing stays behind: the object serves both halves without parameters.
    KeyPair pair = algorithm.contains("ECDSA") ? Keys.EC_P256 : Keys.DSA_2048;
    byte[] data = {1, 2};
    signature.initSign(pair.getPrivate());
    signature.update(data);
    byte[] sig = signature.sign();
    signature.initVerify(pair.getPublic());
    signature.update(data);
    assertTrue(signature.verify(sig));
  }
}
