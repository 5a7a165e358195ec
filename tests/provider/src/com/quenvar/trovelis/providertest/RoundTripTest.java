package com.quenvar.trovelis.providertest;

import static com.quenvar.trovelis.providertest.TestProviders.VEILSMITH;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteBuffer;
import java.security.GeneralSecurityException;
import java.security.KeyPair;
import java.security.Provider;
import java.security.Signature;
import java.security.SignatureException;
import java.util.Arrays;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Signatures that cross between VeilSmith and the JDK: ECDSA made here and verified by SunEC, DSA
 * made by SUN and verified here, in both formats.
 */
class RoundTripTest {
  private static final Provider SUN_EC = TestProviders.jdk("SunEC");
  private static final Provider SUN = TestProviders.jdk("SUN");
  private static final String ECDSA = "SHA256withECDSA";
  private static final String ECDSA_P1363 = "SHA256withECDSAinP1363Format";
  private static final String DSA = "SHA256withDSA";
  private static final String DSA_P1363 = "SHA256withDSAinP1363Format";

  static Stream<Arguments> curves() {
    return Stream.of(Arguments.of("P-256", Keys.EC_P256, 32),
        Arguments.of("P-384", Keys.EC_P384, 48), Arguments.of("P-521", Keys.EC_P521, 66));
  }

  /**
   * Many signatures per curve, so that r and s shorter than the order turn up: P-521's top byte
   * holds one bit, so half its values need the padding of the P1363 form.
   */
  @ParameterizedTest(name = "{0}")
  @MethodSource("curves")
  void ecdsaFromVeilSmithVerifiesWithSunEc(String curve, KeyPair pair, int orderLength)
      throws Exception {
    Signature der = Signature.getInstance(ECDSA, VEILSMITH);
    Signature p1363 = Signature.getInstance(ECDSA_P1363, VEILSMITH);
    der.initSign(pair.getPrivate());
    p1363.initSign(pair.getPrivate());
    Signature derCheck = Signature.getInstance(ECDSA, SUN_EC);
    Signature p1363Check = Signature.getInstance(ECDSA_P1363, SUN_EC);
    derCheck.initVerify(pair.getPublic());
    p1363Check.initVerify(pair.getPublic());
    int jdkLength = Keys.sign(ECDSA_P1363, SUN_EC, pair.getPrivate(), new byte[1]).length;
    assertEquals(2 * orderLength, jdkLength, "SunEC's own r||s");

    for (int i = 0; i < 12; i++) {
      byte[] data = Keys.bytes(i * 37, i);
      der.update(data);
      byte[] derSig = der.sign();
      derCheck.update(data);
      assertTrue(derCheck.verify(derSig), curve + " DER #" + i);

      p1363.update(data);
      byte[] rs = p1363.sign();
      assertEquals(jdkLength, rs.length, curve + " r||s #" + i);
      p1363Check.update(data);
      assertTrue(p1363Check.verify(rs), curve + " P1363 #" + i);

      p1363Check.update(Keys.flip(data.length == 0 ? new byte[1] : data, 0));
      assertFalse(Keys.holds(p1363Check, rs), curve + " P1363 #" + i + " over other data");
    }
  }

  static Stream<Arguments> dsaKeys() {
    return Stream.of(Arguments.of("2048, q 224", Keys.DSA_2048, 28, DSA),
        Arguments.of("2048, q 224", Keys.DSA_2048, 28, DSA_P1363),
        Arguments.of("3072, q 256", Keys.DSA_3072, 32, DSA),
        Arguments.of("3072, q 256", Keys.DSA_3072, 32, DSA_P1363));
  }

  @ParameterizedTest(name = "{0} {3}")
  @MethodSource("dsaKeys")
  void dsaFromSunVerifiesWithVeilSmith(String name, KeyPair pair, int qLength, String algorithm)
      throws Exception {
    Signature verifier = Signature.getInstance(algorithm, VEILSMITH);
    verifier.initVerify(pair.getPublic());
    for (int i = 0; i < 6; i++) {
      byte[] data = Keys.bytes(1 + i * 301, 100 + i);
      byte[] sig = Keys.sign(algorithm, SUN, pair.getPrivate(), data);
      if (algorithm.equals(DSA_P1363)) {
        assertEquals(2 * qLength, sig.length);
      }
      // The same object again and again: each verify leaves it ready for the next message.
      verifier.update(data);
      assertTrue(verifier.verify(sig), name + " #" + i);
      verifier.update(Keys.flip(data, data.length / 2));
      assertFalse(Keys.holds(verifier, sig), name + " #" + i + " over other data");
      verifier.update(data);
      // A bit inside s, which keeps DER readable: the answer is false, not an exception.
      assertFalse(verifier.verify(Keys.flip(sig, sig.length - 3)), name + " #" + i + " bad s");
      verifier.update(data);
      assertTrue(verifier.verify(sig), name + " #" + i + " after the failures");
    }
  }

  static Stream<Arguments> unreadableSignatures() throws GeneralSecurityException {
    byte[] data = {1, 2, 3};
    byte[] der = sunDsa(data);
    byte[] rs = sunDsaP1363(data);
    return Stream.of(Arguments.of("garbage DER", DSA, Keys.GARBAGE),
        Arguments.of("empty DER", DSA, new byte[0]),
        Arguments.of("P1363 one byte short", DSA_P1363, Arrays.copyOf(rs, rs.length - 1)),
        Arguments.of("P1363 one byte long", DSA_P1363, Arrays.copyOf(rs, rs.length + 1)),
        Arguments.of("P1363 given DER", DSA_P1363, der),
        Arguments.of("P1363 empty", DSA_P1363, new byte[0]));
  }

  /** Signatures that cannot be read: JCA's answer is an exception, never true. */
  @ParameterizedTest(name = "{0}")
  @MethodSource("unreadableSignatures")
  void unreadableDsaSignaturesThrow(String name, String algorithm, byte[] sig) throws Exception {
    Signature verifier = Signature.getInstance(algorithm, VEILSMITH);
    verifier.initVerify(Keys.DSA_2048.getPublic());
    verifier.update(new byte[] {1, 2, 3});
    assertThrows(SignatureException.class, () -> verifier.verify(sig));
    // And the object is ready again with the same key.
    verifier.update(new byte[] {1, 2, 3});
    assertTrue(verifier.verify(
        algorithm.equals(DSA) ? sunDsa(new byte[] {1, 2, 3}) : sunDsaP1363(new byte[] {1, 2, 3})));
  }

  /** One way of handing a message to update. */
  interface Feed {
    void into(Signature signature, byte[] data) throws SignatureException;
  }

  static Stream<Arguments> feeds() {
    return Stream.of(Arguments.of("one update", (Feed) Signature::update),
        Arguments.of("byte by byte",
            (Feed) (s, d) -> {
              for (byte b : d) {
                s.update(b);
              }
            }),
        Arguments.of("pieces of 7 from an offset",
            (Feed) (s, d) -> {
              byte[] padded = new byte[d.length + 5];
              System.arraycopy(d, 0, padded, 5, d.length);
              for (int at = 0; at < d.length; at += 7) {
                s.update(padded, 5 + at, Math.min(7, d.length - at));
              }
            }),
        Arguments.of("heap ByteBuffer", (Feed) (s, d) -> s.update(ByteBuffer.wrap(d))),
        Arguments.of("direct ByteBuffer", (Feed) (s, d) -> {
          ByteBuffer direct = ByteBuffer.allocateDirect(d.length);
          direct.put(d).flip();
          s.update(direct);
        }), Arguments.of("nothing at all", (Feed) (s, d) -> {}));
  }

  /** However the message arrives, the signature is over all of it, once. */
  @ParameterizedTest(name = "{0}")
  @MethodSource("feeds")
  void messageArrivesInAnyPieces(String name, Feed feed) throws Exception {
    byte[] data = name.equals("nothing at all") ? new byte[0] : Keys.bytes(1000, 7);
    Signature signer = Signature.getInstance(ECDSA, VEILSMITH);
    signer.initSign(Keys.EC_P256.getPrivate());
    feed.into(signer, data);
    byte[] sig = signer.sign();
    assertTrue(Keys.verify(ECDSA, SUN_EC, Keys.EC_P256.getPublic(), data, sig));

    Signature verifier = Signature.getInstance(DSA, VEILSMITH);
    verifier.initVerify(Keys.DSA_2048.getPublic());
    feed.into(verifier, data);
    assertTrue(verifier.verify(sunDsa(data)));
    feed.into(verifier, data);
    assertFalse(verifier.verify(sunDsa(Keys.flip(data.length == 0 ? new byte[1] : data, 0))),
        "a signature over other data");
  }

  /** Sign after sign: the same key, a fresh message each time, whatever the last one was. */
  @ParameterizedTest(name = "{0}")
  @MethodSource("curves")
  void reuseAfterSign(String curve, KeyPair pair, int orderLength) throws Exception {
    Signature signer = Signature.getInstance(ECDSA_P1363, VEILSMITH);
    signer.initSign(pair.getPrivate());
    byte[][] messages = {Keys.bytes(5000, 1), new byte[0], Keys.bytes(3, 2), Keys.bytes(5000, 1)};
    byte[][] sigs = new byte[messages.length][];
    for (int i = 0; i < messages.length; i++) {
      signer.update(messages[i]);
      sigs[i] = signer.sign();
      assertTrue(Keys.verify(ECDSA_P1363, SUN_EC, pair.getPublic(), messages[i], sigs[i]),
          curve + " message " + i);
    }
    // ECDSA draws a new nonce each time: the same message twice gives two signatures.
    assertFalse(Arrays.equals(sigs[0], sigs[3]));
    // sign(out, offset, length) is the same path.
    byte[] out = new byte[2 * orderLength + 3];
    signer.update(messages[2]);
    assertEquals(2 * orderLength, signer.sign(out, 3, out.length - 3));
    byte[] rs = Arrays.copyOfRange(out, 3, out.length);
    assertTrue(Keys.verify(ECDSA_P1363, SUN_EC, pair.getPublic(), messages[2], rs));
    assertArrayEquals(new byte[3], Arrays.copyOf(out, 3));
  }

  static byte[] sunDsa(byte[] data) throws GeneralSecurityException {
    return Keys.sign(DSA, SUN, Keys.DSA_2048.getPrivate(), data);
  }

  static byte[] sunDsaP1363(byte[] data) throws GeneralSecurityException {
    return Keys.sign(DSA_P1363, SUN, Keys.DSA_2048.getPrivate(), data);
  }
}
