package com.quenvar.trovelis.providertest;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quenvar.trovelis.provider.VeilSmithProvider;
import java.security.InvalidAlgorithmParameterException;
import java.security.InvalidKeyException;
import java.security.KeyPair;
import java.security.PrivateKey;
import java.security.Provider;
import java.security.PublicKey;
import java.security.Security;
import java.security.Signature;
import java.security.interfaces.ECKey;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * VeilSmith inserted first with no provider named: both directions come to it, a key it refuses
 * goes on to the JDK's providers, and a program that worked before still works.
 */
class SelectionTest {
  private static final Provider INSTALLED = new VeilSmithProvider();

  @BeforeAll
  static void insertFirst() {
    assertEquals(1, Security.insertProviderAt(INSTALLED, 1));
  }

  @AfterAll
  static void remove() {
    Security.removeProvider(INSTALLED.getName());
  }

  /** Which direction the case starts with. */
  enum Direction {
    SIGN,
    VERIFY,
    /** Signing with a key that gives no encoding. */
    SIGN_OPAQUE
  }

  static Stream<Arguments> selections() {
    return Stream.of(
        // algorithm, key pair, the direction that init starts, the provider that must serve it
        Arguments.of("SHA256withECDSA", Keys.EC_P256, Direction.SIGN, "VeilSmith"),
        Arguments.of("SHA256withECDSA", Keys.EC_P384, Direction.VERIFY, "VeilSmith"),
        Arguments.of("SHA256withECDSAinP1363Format", Keys.EC_P521, Direction.SIGN, "VeilSmith"),
        Arguments.of("SHA256withECDSAinP1363Format", Keys.EC_P256, Direction.VERIFY, "VeilSmith"),
        Arguments.of("SHA256withDSA", Keys.DSA_2048, Direction.VERIFY, "VeilSmith"),
        Arguments.of("SHA256withDSA", Keys.DSA_2048, Direction.SIGN, "VeilSmith"),
        Arguments.of("SHA256withDSAinP1363Format", Keys.DSA_3072, Direction.VERIFY, "VeilSmith"),
        Arguments.of("SHA256withDSAinP1363Format", Keys.DSA_3072, Direction.SIGN, "VeilSmith"),
        // VeilSmith refuses a key without an encoding at init, and SunEC takes its value.
        Arguments.of("SHA256withECDSA", Keys.EC_P256, Direction.SIGN_OPAQUE, "SunEC"),
        // The OID aliases reach the same services.
        Arguments.of("1.2.840.10045.4.3.2", Keys.EC_P256, Direction.SIGN, "VeilSmith"),
        Arguments.of("OID.1.2.840.10045.4.3.2", Keys.EC_P256, Direction.VERIFY, "VeilSmith"),
        Arguments.of("2.16.840.1.101.3.4.3.2", Keys.DSA_2048, Direction.VERIFY, "VeilSmith"),
        Arguments.of("OID.2.16.840.1.101.3.4.3.2", Keys.DSA_2048, Direction.SIGN, "VeilSmith"));
  }

  @ParameterizedTest(name = "{0}, {2} -> {3}")
  @MethodSource("selections")
  void initPicksTheProvider(String algorithm, KeyPair pair, Direction direction, String expected)
      throws Exception {
    // The JDK's provider of the same family checks the other side.
    Provider jdk =
        TestProviders.jdk(pair.getPublic().getAlgorithm().equals("EC") ? "SunEC" : "SUN");
    byte[] data = Keys.bytes(200, algorithm.hashCode());
    Signature signature = Signature.getInstance(algorithm);
    if (direction == Direction.VERIFY) {
      signature.initVerify(pair.getPublic());
      assertEquals(expected, signature.getProvider().getName());
      signature.update(data);
      assertTrue(signature.verify(Keys.sign(algorithm, jdk, pair.getPrivate(), data)));
    } else {
      signature.initSign(direction == Direction.SIGN ? pair.getPrivate() : Keys.opaque(pair));
      assertEquals(expected, signature.getProvider().getName());
      signature.update(data);
      assertTrue(Keys.verify(algorithm, jdk, pair.getPublic(), data, signature.sign()));
    }
  }

  /** The provider's place and name, as a program that lists providers sees them. */
  @Test
  void listedFirst() {
    Provider first = Security.getProviders()[0];
    assertEquals("VeilSmith", first.getName());
    assertEquals(4, first.getServices().size());
    // Both directions' keys, as SunEC and SUN list theirs (for the DER names; the P1363 ones
    // list the same here, and nothing there).
    for (String algorithm : ProviderChild.ALGORITHMS) {
      String der = algorithm.replace("inP1363Format", "");
      String jdk = algorithm.contains("ECDSA") ? "SunEC" : "SUN";
      assertEquals(
          TestProviders.jdk(jdk).getService("Signature", der).getAttribute("SupportedKeyClasses"),
          first.getService("Signature", algorithm).getAttribute("SupportedKeyClasses"), algorithm);
    }
    assertEquals("java.security.interfaces.ECPublicKey|java.security.interfaces.ECPrivateKey",
        first.getService("Signature", "SHA256withECDSA").getAttribute("SupportedKeyClasses"));
    // No service for what VeilSmith does not do, so that those go straight to the JDK's.
    assertNull(first.getService("Signature", "SHA384withECDSA"));
  }

  static Stream<Arguments> offTheList() {
    return Stream.of(
        // name, algorithm, key (a PrivateKey goes to initSign, else initVerify)
        Arguments.of("P-192 to sign", "SHA256withECDSA", Keys.ec("secp192r1").getPrivate()),
        Arguments.of("P-192 to verify", "SHA256withECDSAinP1363Format",
            Keys.ec("secp192r1").getPublic()),
        Arguments.of("secp160r1 to sign", "SHA256withECDSAinP1363Format",
            Keys.ec("secp160r1").getPrivate()),
        Arguments.of("sect283k1 to verify", "SHA256withECDSA", Keys.ec("sect283k1").getPublic()),
        Arguments.of("explicit P-192 to sign", "SHA256withECDSA", Keys.EXPLICIT_P192.getPrivate()),
        Arguments.of("explicit P-192 to verify", "SHA256withECDSA", Keys.EXPLICIT_P192.getPublic()));
  }

  /**
   * A key on a curve off the list, unnamed: VeilSmith refuses it at init and JCA moves on, so the
   * program meets exactly what it meets without VeilSmith: SunEC's service or SunEC's refusal.
   */
  @ParameterizedTest(name = "{0}")
  @MethodSource("offTheList")
  void curvesOffTheListGoOnToSunEc(String name, String algorithm, java.security.Key key)
      throws Exception {
    assertEquals(outcome(Signature.getInstance(algorithm, TestProviders.jdk("SunEC")), key),
        outcome(Signature.getInstance(algorithm), key));
    InvalidKeyException e = assertThrows(InvalidKeyException.class,
        () -> init(Signature.getInstance(algorithm, TestProviders.VEILSMITH), key));
    assertTrue(e.getMessage().contains("not one VeilSmith serves")
            || e.getMessage().contains("not those of a curve VeilSmith serves"),
        e.getMessage());
  }

  /**
   * jdk.disabled.namedCurves, by NIST name or OID, read at each init: VeilSmith refuses those curves
   * and SunEC serves them (JDK 17's SunEC does not read the property); the others stay VeilSmith's.
   */
  @Test
  void disabledNamedCurvesGoOnToSunEc() throws Exception {
    String property = "jdk.disabled.namedCurves";
    String before = Security.getProperty(property);
    try {
      // By standard name and OID, then by NIST name in any case.
      for (String text : List.of(" secp521r1 ,1.3.132.0.34, no-such-curve", "P-521, p-384")) {
        for (KeyPair pair : new KeyPair[] {Keys.EC_P384, Keys.EC_P521}) {
          Security.setProperty(property, text);
          Signature signer = Signature.getInstance("SHA256withECDSA");
          signer.initSign(pair.getPrivate());
          assertEquals("SunEC", signer.getProvider().getName());
          Signature verifier = Signature.getInstance("SHA256withECDSAinP1363Format");
          verifier.initVerify(pair.getPublic());
          assertEquals("SunEC", verifier.getProvider().getName());
          InvalidKeyException e = assertThrows(InvalidKeyException.class,
              () -> Signature.getInstance("SHA256withECDSA", TestProviders.VEILSMITH)
                        .initVerify(pair.getPublic()));
          assertTrue(e.getMessage().contains(
                         "is disabled by the security property jdk.disabled.namedCurves"),
              e.getMessage());
          InvalidAlgorithmParameterException p = assertThrows(
              InvalidAlgorithmParameterException.class,
              () -> Signature.getInstance("SHA256withECDSA", TestProviders.VEILSMITH)
                        .setParameter(((ECKey) pair.getPublic()).getParams()));
          assertTrue(p.getMessage().contains("jdk.disabled.namedCurves"), p.getMessage());
        }
      }
      Signature signer = Signature.getInstance("SHA256withECDSA");
      signer.initSign(Keys.EC_P256.getPrivate());
      assertEquals("VeilSmith", signer.getProvider().getName());
    } finally {
      Security.setProperty(property, before == null ? "" : before);
    }
    Signature signer = Signature.getInstance("SHA256withECDSA");
    signer.initSign(Keys.EC_P384.getPrivate());
    assertEquals("VeilSmith", signer.getProvider().getName(), "the property read again");
  }

  private static void init(Signature signature, java.security.Key key) throws Exception {
    if (key instanceof PrivateKey privateKey) {
      signature.initSign(privateKey);
    } else {
      signature.initVerify((PublicKey) key);
    }
  }

  /** The provider that took the key, or the exception's class and message. */
  private static String outcome(Signature signature, java.security.Key key) {
    try {
      init(signature, key);
      return "taken by " + signature.getProvider().getName();
    } catch (Exception e) {
      return e.getClass().getSimpleName() + ": " + e.getMessage();
    }
  }
}
