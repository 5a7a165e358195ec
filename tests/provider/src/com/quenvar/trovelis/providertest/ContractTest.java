package com.quenvar.trovelis.providertest;

import static com.quenvar.trovelis.providertest.TestProviders.VEILSMITH;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.math.BigInteger;
import java.security.InvalidKeyException;
import java.security.Key;
import java.security.KeyPair;
import java.security.PrivateKey;
import java.security.Provider;
import java.security.PublicKey;
import java.security.Signature;
import java.security.SignatureException;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

/** What JCA's contract says a Signature does with wrong keys, parameters and states. */
class ContractTest {
  private static final Provider SUN_EC = TestProviders.jdk("SunEC");
  private static final byte[] EC_PKCS8 = Keys.EC_P256.getPrivate().getEncoded();
  private static final byte[] DSA_X509 = Keys.DSA_2048.getPublic().getEncoded();

  static Stream<Arguments> refusedKeys() {
    byte[] p256X509 = Keys.EC_P256.getPublic().getEncoded();
    return Stream.of(
        // name, algorithm, key (a PrivateKey goes to initSign, else initVerify), message part
        Arguments.of("RSA key to verify ECDSA", "SHA256withECDSA", Keys.RSA.getPublic(),
            "cannot verify with this RSA key: it is not an EC key (its algorithm is"
                + " 1.2.840.113549.1.1.1)"),
        Arguments.of("EC key to sign DSA", "SHA256withDSAinP1363Format", Keys.EC_P256.getPrivate(),
            "cannot sign with this EC key: it is not a DSA key"),
        Arguments.of("DSA key without parameters to sign", "SHA256withDSA",
            new Keys.BareDsaPrivate(BigInteger.TWO), "its PKCS#8 encoding, which it does not give"),
        Arguments.of("RSA key to sign", "SHA256withECDSA", Keys.RSA.getPrivate(),
            "cannot sign with this RSA key: it is not an EC key"),
        Arguments.of("DSA key to sign", "SHA256withECDSAinP1363Format", Keys.DSA_2048.getPrivate(),
            "cannot sign with this DSA key: it is not an EC key"),
        Arguments.of("RSA key to verify", "SHA256withDSA", Keys.RSA.getPublic(),
            "cannot verify with this RSA key: it is not a DSA key"),
        Arguments.of("EC key to verify", "SHA256withDSAinP1363Format", Keys.EC_P256.getPublic(),
            "cannot verify with this EC key: it is not a DSA key"),
        Arguments.of("opaque EC key", "SHA256withECDSA", Keys.opaque(Keys.EC_P256),
            "which it does not give (an opaque or hardware key)"),
        Arguments.of("PKCS#8 that is not a key", "SHA256withECDSA",
            new Keys.FakePrivate("EC", "PKCS#8", Keys.GARBAGE), "its PKCS#8 encoding cannot be read"),
        Arguments.of("EC key in format RAW", "SHA256withECDSA",
            new Keys.FakePrivate("EC", "RAW", EC_PKCS8), "its format is RAW"),
        Arguments.of("EC key with no format", "SHA256withECDSA",
            new Keys.FakePrivate("EC", null, EC_PKCS8), "which it does not give"),
        Arguments.of("EC key in PKCS#8 with null bytes", "SHA256withECDSA",
            new Keys.FakePrivate("EC", "PKCS#8", null), "which it does not give"),
        Arguments.of("X.509 that is not a key", "SHA256withDSA",
            new Keys.FakePublic("DSA", "X.509", Keys.GARBAGE), "its X.509 encoding cannot be read"),
        Arguments.of("DSA key in format PKCS#8", "SHA256withDSA",
            new Keys.FakePublic("DSA", "PKCS#8", DSA_X509), "its format is PKCS#8"),
        // Curves off the list, each direction; the JDK's names for the OID in the message.
        Arguments.of("P-192 key to sign", "SHA256withECDSA", Keys.ec("secp192r1").getPrivate(),
            "its curve secp192r1 [NIST P-192,X9.62 prime192v1] (1.2.840.10045.3.1.1) is not one"
                + " VeilSmith serves (it serves secp224r1 (P-224), secp256r1 (P-256)"),
        Arguments.of("P-192 key to verify", "SHA256withECDSAinP1363Format",
            Keys.ec("secp192r1").getPublic(), "its curve secp192r1"),
        Arguments.of("secp160r1 key to sign", "SHA256withECDSAinP1363Format",
            Keys.ec("secp160r1").getPrivate(), "(1.3.132.0.8) is not one VeilSmith serves"),
        Arguments.of("binary-field sect283k1 key to verify", "SHA256withECDSA",
            Keys.ec("sect283k1").getPublic(), "(1.3.132.0.16) is not one VeilSmith serves"),
        Arguments.of("explicit P-192 parameters to sign", "SHA256withECDSA",
            Keys.EXPLICIT_P192.getPrivate(),
            "its explicit curve parameters are not those of a curve VeilSmith serves"),
        Arguments.of("explicit P-192 parameters to verify", "SHA256withECDSAinP1363Format",
            Keys.EXPLICIT_P192.getPublic(),
            "its explicit curve parameters are not those of a curve VeilSmith serves"),
        // A listed curve, and bytes the library itself refuses: a point not on it.
        Arguments.of("P-256 point off the curve", "SHA256withECDSA",
            new Keys.FakePublic("EC", "X.509", Keys.flip(p256X509, p256X509.length - 1)),
            "the library does not take its X.509 encoding as an EC public key"),
        Arguments.of("P-256 point in an unknown form", "SHA256withECDSA",
            new Keys.FakePublic("EC", "X.509", Keys.flip(p256X509, p256X509.length - 65)),
            "the library does not take its X.509 encoding as an EC public key"),
        Arguments.of("DSA key of SUN's that the library does not read", "SHA256withDSA",
            new Keys.FakePrivate("DSA", "PKCS#8", Keys.flip(Keys.DSA_2048.getPrivate().getEncoded(), 3)),
            "cannot sign with this DSA key"));
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("refusedKeys")
  void refusedAtInit(String name, String algorithm, Key key, String message) throws Exception {
    Signature signature = Signature.getInstance(algorithm, VEILSMITH);
    InvalidKeyException e = assertThrows(InvalidKeyException.class, () -> init(signature, key));
    assertTrue(e.getMessage().startsWith("VeilSmith " + algorithm + ": ")
            && e.getMessage().contains(message),
        e.getMessage());
    // The object holds no key afterwards.
    assertThrows(SignatureException.class, () -> signature.update((byte) 1));
  }

  @Test
  void nullKeyIsRefused() throws Exception {
    Signature signature = Signature.getInstance("SHA256withECDSA", VEILSMITH);
    assertThrows(InvalidKeyException.class, () -> signature.initSign(null));
    Signature verifier = Signature.getInstance("SHA256withDSA", VEILSMITH);
    assertThrows(InvalidKeyException.class, () -> verifier.initVerify((PublicKey) null));
    // Each object, in its other direction, too.
    assertThrows(InvalidKeyException.class, () -> signature.initVerify((PublicKey) null));
    assertThrows(InvalidKeyException.class, () -> verifier.initSign(null));
  }

  /**
   * Keys from any provider: only the encoding counts, also for the P1363 forms, which then learn
   * the group order from the encoding.
   */
  @ParameterizedTest
  @ValueSource(strings = {"SHA256withECDSA", "SHA256withECDSAinP1363Format"})
  void ecKeyKnownOnlyByItsEncoding(String algorithm) throws Exception {
    byte[] data = Keys.bytes(77, 3);
    for (KeyPair pair : new KeyPair[] {Keys.EC_P256, Keys.EC_P521}) {
      PrivateKey bare = new Keys.FakePrivate("EC", "PKCS#8", pair.getPrivate().getEncoded());
      byte[] sig = Keys.sign(algorithm, VEILSMITH, bare, data);
      assertTrue(Keys.verify(algorithm, SUN_EC, pair.getPublic(), data, sig));
    }
  }

  @ParameterizedTest
  @ValueSource(strings = {"SHA256withDSA", "SHA256withDSAinP1363Format"})
  void dsaKeyKnownOnlyByItsEncoding(String algorithm) throws Exception {
    byte[] data = Keys.bytes(77, 4);
    for (KeyPair pair : new KeyPair[] {Keys.DSA_2048, Keys.DSA_3072}) {
      PublicKey bare = new Keys.FakePublic("DSA", "X.509", pair.getPublic().getEncoded());
      byte[] sig = Keys.sign(algorithm, TestProviders.jdk("SUN"), pair.getPrivate(), data);
      assertTrue(Keys.verify(algorithm, VEILSMITH, bare, data, sig));
    }
  }

  /** The object wipes its own copy of the key on a new init, never the array the key gave. */
  @Test
  void keyThatSharesItsArrayKeepsIt() throws Exception {
    byte[] inner = EC_PKCS8.clone();
    PrivateKey sharing = new PrivateKey() {
      private static final long serialVersionUID = 1L;

      @Override
      public String getAlgorithm() {
        return "EC";
      }

      @Override
      public String getFormat() {
        return "PKCS#8";
      }

      @Override
      public byte[] getEncoded() {
        return inner;
      }
    };
    Signature signer = Signature.getInstance("SHA256withECDSA", VEILSMITH);
    signer.initSign(sharing);
    signer.initSign(Keys.EC_P384.getPrivate());
    signer.initSign(sharing);
    assertArrayEquals(EC_PKCS8, inner);
    signer.update(new byte[] {5});
    assertTrue(Keys.verify(
        "SHA256withECDSA", SUN_EC, Keys.EC_P256.getPublic(), new byte[] {5}, signer.sign()));
  }

  /**
   * A private key that gives a new array on each call, as the JDK's keys do, and keeps every array
   * it gave, so that a test sees what became of them.
   */
  private static final class HandingOut implements PrivateKey {
    private static final long serialVersionUID = 1L;
    private final transient PrivateKey key;
    private final transient List<byte[]> given = new ArrayList<>();

    HandingOut(PrivateKey key) {
      this.key = key;
    }

    @Override
    public String getAlgorithm() {
      return key.getAlgorithm();
    }

    @Override
    public String getFormat() {
      return key.getFormat();
    }

    @Override
    public byte[] getEncoded() {
      byte[] out = key.getEncoded();
      given.add(out);
      return out;
    }

    void assertAllWiped() {
      assertTrue(!given.isEmpty(), "the provider asked for no encoding");
      for (byte[] array : given) {
        assertArrayEquals(new byte[array.length], array, "an array the key gave is not wiped");
      }
    }
  }

  /** What follows a signature made with the key: an init in either direction, or a refused one. */
  interface Reinit {
    void apply(Signature signature) throws Exception;
  }

  static Stream<Arguments> reinitialisations() {
    Stream.Builder<Arguments> rows = Stream.builder();
    for (String algorithm : new String[] {"SHA256withECDSA", "SHA256withECDSAinP1363Format",
             "SHA256withDSA", "SHA256withDSAinP1363Format"}) {
      boolean ec = algorithm.contains("ECDSA");
      KeyPair pair = ec ? Keys.EC_P256 : Keys.DSA_2048;
      KeyPair other = ec ? Keys.EC_P384 : Keys.DSA_3072;
      rows.add(Arguments.of(algorithm, pair, "initSign with another key",
          (Reinit) s -> s.initSign(other.getPrivate())));
      rows.add(Arguments.of(algorithm, pair, "initSign with the same key's JDK object",
          (Reinit) s -> s.initSign(pair.getPrivate())));
      rows.add(Arguments.of(algorithm, pair, "initVerify",
          (Reinit) s -> s.initVerify(pair.getPublic())));
      Reinit refused =
          s -> assertThrows(InvalidKeyException.class, () -> s.initSign(Keys.RSA.getPrivate()));
      rows.add(Arguments.of(algorithm, pair, "a refused initSign", refused));
    }
    return rows.build();
  }

  /**
   * The key's encoding is whole while the object signs with it, and wiped, in every array the key
   * gave, once the object is initialised again.
   */
  @ParameterizedTest(name = "{0}, then {2}")
  @MethodSource("reinitialisations")
  void reinitWipesTheKeysEncoding(String algorithm, KeyPair pair, String then, Reinit reinit)
      throws Exception {
    HandingOut key = new HandingOut(pair.getPrivate());
    Signature signer = Signature.getInstance(algorithm, VEILSMITH);
    signer.initSign(key);
    byte[] data = {7, 7};
    for (int i = 0; i < 2; i++) {
      signer.update(data);
      byte[] sig = signer.sign();
      Provider jdk = TestProviders.jdk(algorithm.contains("ECDSA") ? "SunEC" : "SUN");
      assertTrue(Keys.verify(algorithm, jdk, pair.getPublic(), data, sig));
    }
    reinit.apply(signer);
    key.assertAllWiped();
  }

  /** A key refused at init leaves no array of its encoding unwiped either. */
  @ParameterizedTest
  @ValueSource(strings = {"SHA256withECDSA", "SHA256withDSAinP1363Format"})
  void refusedKeysEncodingIsWiped(String algorithm) throws Exception {
    // Each key to the other algorithm: read, then refused.
    KeyPair pair = algorithm.contains("ECDSA") ? Keys.DSA_2048 : Keys.EC_P256;
    HandingOut key = new HandingOut(pair.getPrivate());
    Signature signer = Signature.getInstance(algorithm, VEILSMITH);
    assertThrows(InvalidKeyException.class, () -> signer.initSign(key));
    key.assertAllWiped();
  }

  /** A failed init forgets the earlier key: nothing is signed with a key the caller replaced. */
  @Test
  void failedInitLeavesNoKey() throws Exception {
    Signature signer = Signature.getInstance("SHA256withECDSA", VEILSMITH);
    signer.initSign(Keys.EC_P256.getPrivate());
    signer.update(new byte[] {1});
    assertThrows(InvalidKeyException.class, () -> signer.initSign(Keys.RSA.getPrivate()));
    SignatureException e = assertThrows(SignatureException.class, () -> signer.update((byte) 2));
    assertTrue(e.getMessage().contains("not initialised"), e.getMessage());
    assertThrows(SignatureException.class, signer::sign);
    signer.initSign(Keys.EC_P384.getPrivate());
    signer.update(new byte[] {3});
    assertTrue(Keys.verify("SHA256withECDSA", SUN_EC, Keys.EC_P384.getPublic(), new byte[] {3},
                   signer.sign()),
        "the message before the failed init is gone");
  }

  /** init starts a new message, also in the middle of one. */
  @Test
  void initDropsTheMessage() throws Exception {
    Signature verifier = Signature.getInstance("SHA256withDSA", VEILSMITH);
    verifier.initVerify(Keys.DSA_2048.getPublic());
    verifier.update(new byte[] {9, 9, 9});
    verifier.initVerify(Keys.DSA_2048.getPublic());
    verifier.update(new byte[] {1, 2, 3});
    assertTrue(verifier.verify(RoundTripTest.sunDsa(new byte[] {1, 2, 3})));
  }

  /** The states that java.security.Signature guards itself, and the answers it gives. */
  @Test
  void stateErrors() throws Exception {
    Signature signer = Signature.getInstance("SHA256withECDSA", VEILSMITH);
    assertThrows(SignatureException.class, signer::sign);
    assertThrows(SignatureException.class, () -> signer.update(new byte[1]));
    signer.initSign(Keys.EC_P256.getPrivate());
    assertThrows(SignatureException.class, () -> signer.verify(new byte[8]));

    Signature verifier = Signature.getInstance("SHA256withDSA", VEILSMITH);
    assertThrows(SignatureException.class, () -> verifier.verify(new byte[8]));
    verifier.initVerify(Keys.DSA_2048.getPublic());
    assertThrows(SignatureException.class, verifier::sign);
  }

  private static void init(Signature signature, Key key) throws InvalidKeyException {
    if (key instanceof PrivateKey privateKey) {
      signature.initSign(privateKey);
    } else {
      signature.initVerify((PublicKey) key);
    }
  }
}
