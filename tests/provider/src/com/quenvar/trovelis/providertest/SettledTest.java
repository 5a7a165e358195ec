package com.quenvar.trovelis.providertest;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quenvar.trovelis.provider.VeilSmithProvider;
import java.nio.ByteBuffer;
import java.security.InvalidKeyException;
import java.security.KeyPair;
import java.security.Provider;
import java.security.SecureRandom;
import java.security.Security;
import java.security.Signature;
import java.security.interfaces.ECKey;
import java.util.Arrays;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * A Signature that settled on VeilSmith before it saw a key, in each way a program comes to one,
 * signs and verifies in both directions itself. The ECDSA key is on secp256k1, on which SunEC on
 * JDK 17 does neither, so nothing but VeilSmith could have served it; Bouncy Castle checks.
 */
class SettledTest {
  private static final Provider INSTALLED = new VeilSmithProvider();
  private static final Provider SUN = TestProviders.jdk("SUN");
  private static final KeyPair K256 = Keys.ec("secp256k1");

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
    /** The parameters of the key's curve for ECDSA, none for DSA. */
    SET_PARAMETER,
    NAMED,
    OBJECT;

    Signature signature(String algorithm, KeyPair pair) throws Exception {
      switch (this) {
        case GET_PROVIDER: {
          Signature s = Signature.getInstance(algorithm);
          s.getProvider();
          return s;
        }
        case SET_PARAMETER: {
          Signature s = Signature.getInstance(algorithm);
          s.setParameter(
              pair.getPublic() instanceof ECKey ec ? ec.getParams() : null);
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
        cases.add(Arguments.of(algorithm, settle, ec ? K256 : Keys.DSA_3072));
      }
    }
    return cases.build();
  }

  /**
   * Both directions on one object, in turns: each meets the other provider's signatures both
   * ways, and a key VeilSmith cannot take is refused with the reason (the object is settled, so
   * nothing moves on).
   */
  @ParameterizedTest(name = "{0} after {1}")
  @MethodSource("settled")
  void bothDirectionsOnASettledSignature(String algorithm, Settle settle, KeyPair pair)
      throws Exception {
    Signature signature = settle.signature(algorithm, pair);
    assertEquals("VeilSmith", signature.getProvider().getName());
    boolean ec = algorithm.contains("ECDSA");
    Provider other = ec ? TestProviders.BC : SUN;
    String otherAlgorithm = ec && algorithm.endsWith("P1363Format") ? "SHA256withPLAIN-ECDSA"
                                                                    : algorithm;
    byte[] data = Keys.bytes(300, settle.ordinal());
    byte[] changed = Keys.flip(data, 7);
    for (int round = 0; round < 2; round++) {
      byte[] theirs = Keys.sign(otherAlgorithm, other, pair.getPrivate(), data);
      signature.initVerify(pair.getPublic());
      signature.update(data);
      assertTrue(signature.verify(theirs), other.getName() + "'s signature, round " + round);
      signature.update(changed);
      assertFalse(Keys.holds(signature, theirs), "over other data, round " + round);

      signature.initSign(pair.getPrivate());
      signature.update(data);
      byte[] ours = signature.sign();
      assertTrue(Keys.verify(otherAlgorithm, other, pair.getPublic(), data, ours), "round " + round);
      assertFalse(Keys.verify(otherAlgorithm, other, pair.getPublic(), changed, ours));

      InvalidKeyException e = assertThrows(InvalidKeyException.class,
          () -> signature.initSign(ec ? Keys.opaque(Keys.EC_P256) : Keys.RSA.getPrivate()));
      assertTrue(e.getMessage().startsWith("VeilSmith " + algorithm + ": cannot sign"),
          e.getMessage());
      assertEquals("VeilSmith", signature.getProvider().getName());
    }
  }

  /** Every form of input to signing, with offsets and buffers, reaches the natives whole. */
  @ParameterizedTest
  @ValueSource(strings = {"SHA256withDSA", "SHA256withDSAinP1363Format", "SHA256withECDSA",
                   "SHA256withECDSAinP1363Format"})
  void
  signingTakesEveryFormOfInput(String algorithm) throws Exception {
    boolean ec = algorithm.contains("ECDSA");
    KeyPair pair = ec ? Keys.EC_P256 : Keys.DSA_2048;
    byte[] data = Keys.bytes(64, 3);
    Signature signer = Signature.getInstance(algorithm, TestProviders.VEILSMITH);
    signer.initSign(pair.getPrivate(), new SecureRandom());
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
    Provider jdk = TestProviders.jdk(ec ? "SunEC" : "SUN");
    assertTrue(Keys.verify(algorithm, jdk, pair.getPublic(), data, sig));
    assertArrayEquals(new byte[9], Arrays.copyOf(out, 9));
  }

  @ParameterizedTest
  @ValueSource(strings = {"SHA256withECDSA", "SHA256withECDSAinP1363Format", "SHA256withDSA",
                   "SHA256withDSAinP1363Format"})
  void
  verificationTakesEveryFormOfInput(String algorithm) throws Exception {
    boolean ec = algorithm.contains("ECDSA");
    KeyPair pair = ec ? Keys.EC_P256 : Keys.DSA_2048;
    byte[] data = Keys.bytes(64, 4);
    byte[] sig = Keys.sign(algorithm, TestProviders.jdk(ec ? "SunEC" : "SUN"), pair.getPrivate(), data);
    byte[] framed = new byte[sig.length + 10];
    System.arraycopy(sig, 0, framed, 6, sig.length);
    Signature verifier = Signature.getInstance(algorithm, TestProviders.VEILSMITH);
    verifier.initVerify(pair.getPublic());
    verifier.update(ByteBuffer.wrap(data, 0, 10));
    verifier.update(data, 10, data.length - 10);
    assertTrue(verifier.verify(framed, 6, sig.length));
    // One byte early: unreadable DER (DSA throws), or r||s that does not hold.
    verifier.update(data);
    assertFalse(Keys.holds(verifier, Arrays.copyOfRange(framed, 5, 5 + sig.length)));
    verifier.update(data);
    assertTrue(verifier.verify(framed, 6, sig.length), "ready again after the failure");
  }
}
