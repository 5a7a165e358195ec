package com.quenvar.trovelis.providertest;

import static com.quenvar.trovelis.providertest.TestProviders.VEILSMITH;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.security.KeyPair;
import java.security.Provider;
import java.security.Signature;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Signatures across providers in both directions: what VeilSmith signs, SunEC, SUN and Bouncy
 * Castle verify, and what they sign, VeilSmith verifies; on every curve VeilSmith serves in the VM
 * (as veilsmith.namedCurves asks or not), DER and P1363 (SunEC on JDK 17 where it serves the curve;
 * Bouncy Castle everywhere), and on P-256 given by explicit parameters.
 */
class CrossProviderTest {
  private static final int MESSAGES = 6;

  /** Another provider and its name for the same algorithm. */
  private record Other(Provider provider, String algorithm) {
    @Override
    public String toString() {
      return provider.getName();
    }
  }

  static Stream<Arguments> ecdsa() {
    List<Arguments> cases = new ArrayList<>();
    for (Keys.Curve curve : Keys.SERVED) {
      for (boolean p1363 : new boolean[] {false, true}) {
        String algorithm = p1363 ? "SHA256withECDSAinP1363Format" : "SHA256withECDSA";
        List<Other> others = new ArrayList<>();
        others.add(new Other(TestProviders.BC, p1363 ? "SHA256withPLAIN-ECDSA" : algorithm));
        if (curve.sunEc()) {
          others.add(new Other(TestProviders.jdk("SunEC"), algorithm));
        }
        cases.add(Arguments.of(curve, algorithm, curve.pair(), p1363 ? 2 * curve.orderLength() : 0,
            others));
      }
    }
    // Explicit parameters equal to P-256 are P-256, to the library and the provider alike.
    cases.add(Arguments.of("secp256r1 in explicit parameters", "SHA256withECDSA",
        Keys.EXPLICIT_P256, 0,
        List.of(new Other(TestProviders.BC, "SHA256withECDSA"),
            new Other(TestProviders.jdk("SunEC"), "SHA256withECDSA"))));
    return cases.stream();
  }

  static Stream<Arguments> dsa() {
    Other sun = new Other(TestProviders.jdk("SUN"), "SHA256withDSA");
    Other bc = new Other(TestProviders.BC, "SHA256withDSA");
    Other sunP1363 = new Other(TestProviders.jdk("SUN"), "SHA256withDSAinP1363Format");
    return Stream.of(
        // name, algorithm, pair, the length of r||s (0: DER), the providers to cross with
        Arguments.of("2048/224", "SHA256withDSA", Keys.DSA_2048, 0, List.of(sun, bc)),
        Arguments.of("3072/256", "SHA256withDSA", Keys.DSA_3072, 0, List.of(sun, bc)),
        Arguments.of("2048/224", "SHA256withDSAinP1363Format", Keys.DSA_2048, 56, List.of(sunP1363)),
        Arguments.of("3072/256", "SHA256withDSAinP1363Format", Keys.DSA_3072, 64, List.of(sunP1363)));
  }

  @ParameterizedTest(name = "{0} {1} with {4}")
  @MethodSource({"ecdsa", "dsa"})
  void bothWays(Object name, String algorithm, KeyPair pair, int p1363Length, List<Other> others)
      throws Exception {
    Signature signer = Signature.getInstance(algorithm, VEILSMITH);
    signer.initSign(pair.getPrivate());
    Signature verifier = Signature.getInstance(algorithm, VEILSMITH);
    verifier.initVerify(pair.getPublic());
    for (Other other : others) {
      Signature theirSigner = Signature.getInstance(other.algorithm(), other.provider());
      theirSigner.initSign(pair.getPrivate());
      Signature theirVerifier = Signature.getInstance(other.algorithm(), other.provider());
      theirVerifier.initVerify(pair.getPublic());
      for (int i = 0; i < MESSAGES; i++) {
        String seen = name + " " + other + " #" + i;
        byte[] data = Keys.bytes(i * 101, i);
        byte[] changed = Keys.flip(data.length == 0 ? new byte[1] : data, 0);

        signer.update(data);
        byte[] ours = signer.sign();
        if (p1363Length > 0) {
          assertEquals(p1363Length, ours.length, seen);
        }
        theirVerifier.update(data);
        assertTrue(theirVerifier.verify(ours), seen + ": " + other + " verifies VeilSmith's");
        theirVerifier.update(changed);
        assertFalse(Keys.holds(theirVerifier, ours), seen + ": over other data");

        theirSigner.update(data);
        byte[] theirs = theirSigner.sign();
        verifier.update(data);
        assertTrue(verifier.verify(theirs), seen + ": VeilSmith verifies " + other + "'s");
        verifier.update(changed);
        assertFalse(Keys.holds(verifier, theirs), seen + ": over other data");
      }
    }
  }
}
