package com.quenvar.trovelis.providertest;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quenvar.trovelis.provider.VeilSmithProvider;
import java.security.KeyPair;
import java.security.Provider;
import java.security.Security;
import java.security.Signature;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * VeilSmith inserted first with no provider named: the half it serves comes to it, the half it
 * refuses goes on to the JDK's providers, and a program that worked before still works.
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

  /** Which half of the algorithm the case starts with. */
  enum Half {
    SIGN,
    VERIFY,
    /** Signing with a key that gives no encoding. */
    SIGN_OPAQUE
  }

  static Stream<Arguments> selections() {
    return Stream.of(
        // algorithm, key pair, the half that init starts, the provider that must serve it
        Arguments.of("SHA256withECDSA", Keys.EC_P256, Half.SIGN, "VeilSmith"),
        Arguments.of("SHA256withECDSA", Keys.EC_P384, Half.VERIFY, "SunEC"),
        Arguments.of("SHA256withECDSAinP1363Format", Keys.EC_P521, Half.SIGN, "VeilSmith"),
        Arguments.of("SHA256withECDSAinP1363Format", Keys.EC_P256, Half.VERIFY, "SunEC"),
        Arguments.of("SHA256withDSA", Keys.DSA_2048, Half.VERIFY, "VeilSmith"),
        Arguments.of("SHA256withDSA", Keys.DSA_2048, Half.SIGN, "SUN"),
        Arguments.of("SHA256withDSAinP1363Format", Keys.DSA_3072, Half.VERIFY, "VeilSmith"),
        Arguments.of("SHA256withDSAinP1363Format", Keys.DSA_3072, Half.SIGN, "SUN"),
        // VeilSmith refuses a key without an encoding at init, and SunEC takes its value.
        Arguments.of("SHA256withECDSA", Keys.EC_P256, Half.SIGN_OPAQUE, "SunEC"),
        // The OID aliases reach the same services.
        Arguments.of("1.2.840.10045.4.3.2", Keys.EC_P256, Half.SIGN, "VeilSmith"),
        Arguments.of("OID.1.2.840.10045.4.3.2", Keys.EC_P256, Half.VERIFY, "SunEC"),
        Arguments.of("2.16.840.1.101.3.4.3.2", Keys.DSA_2048, Half.VERIFY, "VeilSmith"),
        Arguments.of("OID.2.16.840.1.101.3.4.3.2", Keys.DSA_2048, Half.SIGN, "SUN"));
  }

  @ParameterizedTest(name = "{0}, {2} -> {3}")
  @MethodSource("selections")
  void initPicksTheProvider(String algorithm, KeyPair pair, Half half, String expected)
      throws Exception {
    // The JDK's provider of the same family checks the other side.
    Provider jdk =
        TestProviders.jdk(pair.getPublic().getAlgorithm().equals("EC") ? "SunEC" : "SUN");
    byte[] data = Keys.bytes(200, algorithm.hashCode());
    Signature signature = Signature.getInstance(algorithm);
    if (half == Half.VERIFY) {
      signature.initVerify(pair.getPublic());
      assertEquals(expected, signature.getProvider().getName());
      signature.update(data);
      assertTrue(signature.verify(Keys.sign(algorithm, jdk, pair.getPrivate(), data)));
    } else {
      signature.initSign(half == Half.SIGN ? pair.getPrivate() : Keys.opaque(pair));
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
    assertEquals("java.security.interfaces.ECPrivateKey",
        first.getService("Signature", "SHA256withECDSA").getAttribute("SupportedKeyClasses"));
    assertEquals("java.security.interfaces.DSAPublicKey",
        first.getService("Signature", "SHA256withDSAinP1363Format")
            .getAttribute("SupportedKeyClasses"));
    // No service for what VeilSmith does not do, so that those go straight to the JDK's.
    assertNull(first.getService("Signature", "SHA384withECDSA"));
  }
}
