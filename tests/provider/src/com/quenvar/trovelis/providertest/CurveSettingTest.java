package com.quenvar.trovelis.providertest;

import static com.quenvar.trovelis.providertest.TestProviders.VEILSMITH;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quenvar.trovelis.common.veilsmith.VSECCPrivateKey;
import com.quenvar.trovelis.provider.VeilSmithProvider;
import java.io.ByteArrayOutputStream;
import java.math.BigInteger;
import java.security.AlgorithmParameters;
import java.security.GeneralSecurityException;
import java.security.InvalidKeyException;
import java.security.Key;
import java.security.KeyPair;
import java.security.PrivateKey;
import java.security.Provider;
import java.security.PublicKey;
import java.security.Security;
import java.security.Signature;
import java.security.interfaces.ECPrivateKey;
import java.security.interfaces.ECPublicKey;
import java.security.spec.ECFieldFp;
import java.security.spec.ECGenParameterSpec;
import java.security.spec.ECParameterSpec;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Locale;
import java.util.Set;
import java.util.function.UnaryOperator;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The curves VeilSmith serves, with the security property veilsmith.namedCurves unset (the JDK's
 * three) and set (the suite's full run names the rest of the library's list): the list the
 * provider gives, a key on each curve that JDK 17's SunEC does not serve with VeilSmith first, and
 * explicit parameters, which the provider reads as the library does.
 */
class CurveSettingTest {
  private static final String PROPERTY = "veilsmith.namedCurves";

  /** The JDK's curves, and those of the library's list that the property names, in its order. */
  @Test
  void servedAreTheJdksCurvesAndThoseThePropertyNames() {
    String asked = Security.getProperty(PROPERTY);
    Set<String> named = new HashSet<>();
    if (asked != null) {
      for (String name : asked.split(",")) {
        named.add(name.trim().toLowerCase(Locale.ROOT));
      }
    }
    List<String> expected = new ArrayList<>();
    for (Keys.Curve curve : Keys.LIBRARY) {
      // By standard name, NIST name (as the provider shows it) or OID, in any case.
      String nist = curve.shown().contains("(")
          ? curve.shown().replaceAll(".*\\((.*)\\)", "$1").toLowerCase(Locale.ROOT)
          : null;
      if (curve.sunEc() || named.contains(curve.name().toLowerCase(Locale.ROOT))
          || named.contains(nist) || named.contains(oidOf(curve.name()))) {
        expected.add(curve.shown());
      }
    }
    assertEquals(expected, VeilSmithProvider.servedCurves());
    assertTrue(Keys.LIBRARY.size() > 3, Keys.LIBRARY.toString());
    assertTrue(new VeilSmithProvider().getInfo().endsWith(
                   "; the library takes EC keys on "
                   + String.join(", ", VeilSmithProvider.libraryCurves())),
        new VeilSmithProvider().getInfo());
  }

  private static String oidOf(String curve) {
    try {
      AlgorithmParameters params = AlgorithmParameters.getInstance("EC");
      params.init(new ECGenParameterSpec(curve));
      return params.getParameterSpec(ECGenParameterSpec.class).getName();
    } catch (GeneralSecurityException e) {
      throw new IllegalStateException(curve, e);
    }
  }

  static Stream<Keys.Curve> notSunEcs() {
    return Keys.LIBRARY.stream().filter(curve -> !curve.sunEc());
  }

  /**
   * A key on a curve of the library's list that JDK 17's SunEC does not serve, with VeilSmith
   * first and no provider named: VeilSmith signs and verifies where it serves the curve; where it
   * does not, it refuses the key at init, naming the property, and the program meets what it meets
   * without VeilSmith, which is no provider that serves the key.
   */
  @ParameterizedTest(name = "{0}")
  @MethodSource("notSunEcs")
  void withVeilSmithFirst(Keys.Curve curve) throws Exception {
    KeyPair pair = curve.pair();
    byte[] data = Keys.bytes(40, 3);
    String without = outcome(pair, data);
    assertTrue(without.startsWith("SunEC") || without.contains("Exception"), without);
    assertFalse(without.endsWith("signed and verified"), without);
    Provider first = new VeilSmithProvider();
    assertEquals(1, Security.insertProviderAt(first, 1));
    try {
      if (curve.servedHere()) {
        assertEquals("VeilSmith signed and verified", outcome(pair, data));
      } else {
        assertEquals(without, outcome(pair, data));
        for (Key key : List.of(pair.getPrivate(), pair.getPublic())) {
          Signature named = Signature.getInstance("SHA256withECDSA", VEILSMITH);
          InvalidKeyException e =
              assertThrows(InvalidKeyException.class, () -> init(named, key));
          assertTrue(e.getMessage().contains("its curve " + curve.shown() + " is not one VeilSmith"
                         + " serves unless the security property " + PROPERTY + " names it"),
              e.getMessage());
        }
      }
    } finally {
      Security.removeProvider(first.getName());
    }
  }

  /** Who signed with an unnamed Signature, and whether the signature verified; or what failed. */
  private static String outcome(KeyPair pair, byte[] data) {
    try {
      Signature signer = Signature.getInstance("SHA256withECDSA");
      signer.initSign(pair.getPrivate());
      signer.update(data);
      byte[] sig = signer.sign();
      Signature check = Signature.getInstance("SHA256withECDSA", TestProviders.BC);
      check.initVerify(pair.getPublic());
      check.update(data);
      Signature verifier = Signature.getInstance("SHA256withECDSA");
      verifier.initVerify(pair.getPublic());
      verifier.update(data);
      boolean holds = verifier.verify(sig);
      return signer.getProvider().getName()
          + (check.verify(sig) && holds && verifier.getProvider() == signer.getProvider()
                  ? " signed and verified"
                  : " signed, and it did not verify");
    } catch (Exception e) {
      return e.getClass().getName();
    }
  }

  /** A change to P-256's explicit parameters, or none. */
  private record Change(String name, boolean refused, UnaryOperator<Params> change) {
    @Override
    public String toString() {
      return name;
    }
  }

  /** X9.62's ECParameters of a prime curve, field by field, as octets. */
  private record Params(BigInteger p, byte[] a, byte[] b, byte[] generator, BigInteger order,
      BigInteger cofactor) {}

  static Stream<Change> explicitChanges() {
    return Stream.of(new Change("as P-256", false, params -> params),
        // Order, cofactor and generator P-256's; the field or a coefficient another's.
        new Change("another field", true,
            q -> new Params(q.p().add(BigInteger.TWO), q.a(), q.b(), q.generator(), q.order(),
                q.cofactor())),
        new Change("another a", true,
            q -> new Params(q.p(), plusOne(q.a()), q.b(), q.generator(), q.order(), q.cofactor())),
        new Change("another b", true,
            q -> new Params(q.p(), q.a(), plusOne(q.b()), q.generator(), q.order(), q.cofactor())),
        new Change("another order", true,
            q -> new Params(q.p(), q.a(), q.b(), q.generator(), q.order().add(BigInteger.TWO),
                q.cofactor())),
        // Forms that leave the curve P-256: both readers must agree on them.
        new Change("generator compressed", false,
            q -> new Params(q.p(), q.a(), q.b(), compressed(q.generator()), q.order(),
                q.cofactor())),
        new Change("no cofactor", false,
            q -> new Params(q.p(), q.a(), q.b(), q.generator(), q.order(), null)));
  }

  /**
   * Explicit parameters through the provider and through the library's own validator: the same
   * answer for each change, and a refusal for every change that leaves the curve; the same
   * parameters in an X.509 key are taken to verify exactly when the private key is taken.
   */
  @ParameterizedTest(name = "{0}")
  @MethodSource("explicitChanges")
  void explicitParametersAsTheLibraryReadsThem(Change change) throws Exception {
    ECPrivateKey priv = (ECPrivateKey) Keys.EC_P256.getPrivate();
    ECPublicKey pub = (ECPublicKey) Keys.EC_P256.getPublic();
    byte[] parameters = ecParameters(change.change().apply(p256()));
    byte[] point = new byte[65];
    point[0] = 4;
    System.arraycopy(fixed(pub.getW().getAffineX(), 32), 0, point, 1, 32);
    System.arraycopy(fixed(pub.getW().getAffineY(), 32), 0, point, 33, 32);
    byte[] pkcs8 = seq(integer(BigInteger.ZERO), seq(EC_PUBLIC_KEY, parameters),
        tlv(0x04,
            seq(integer(BigInteger.ONE), tlv(0x04, fixed(priv.getS(), 32)),
                tlv(0xa1, bitString(point)))));
    byte[] x509 = seq(seq(EC_PUBLIC_KEY, parameters), bitString(point));

    boolean library = VSECCPrivateKey.isValidPKCS8Bytes(pkcs8);
    boolean signs = taken(new Keys.FakePrivate("EC", "PKCS#8", pkcs8));
    boolean verifies = taken(new Keys.FakePublic("EC", "X.509", x509));
    assertEquals(library, signs, "the provider and the library differ");
    assertEquals(signs, verifies, "the private and the public key differ");
    if (change.refused()) {
      assertFalse(library, "parameters that are not P-256's are taken");
    } else if (change.name().equals("as P-256")) {
      assertTrue(library, "P-256's own parameters are refused");
    }
  }

  private static boolean taken(Key key) throws Exception {
    try {
      init(Signature.getInstance("SHA256withECDSA", VEILSMITH), key);
      return true;
    } catch (InvalidKeyException e) {
      assertTrue(e.getMessage().contains("VeilSmith serves")
              || e.getMessage().contains("the library does not take"),
          e.getMessage());
      return false;
    }
  }

  private static void init(Signature signature, Key key) throws Exception {
    if (key instanceof PrivateKey privateKey) {
      signature.initSign(privateKey);
    } else {
      signature.initVerify((PublicKey) key);
    }
  }

  private static Params p256() {
    ECParameterSpec spec = ((ECPrivateKey) Keys.EC_P256.getPrivate()).getParams();
    BigInteger p = ((ECFieldFp) spec.getCurve().getField()).getP();
    byte[] g = new byte[65];
    g[0] = 4;
    System.arraycopy(fixed(spec.getGenerator().getAffineX(), 32), 0, g, 1, 32);
    System.arraycopy(fixed(spec.getGenerator().getAffineY(), 32), 0, g, 33, 32);
    return new Params(p, fixed(spec.getCurve().getA(), 32), fixed(spec.getCurve().getB(), 32), g,
        spec.getOrder(), BigInteger.valueOf(spec.getCofactor()));
  }

  private static byte[] plusOne(byte[] octets) {
    return fixed(new BigInteger(1, octets).add(BigInteger.ONE), octets.length);
  }

  private static byte[] compressed(byte[] point) {
    byte[] out = Arrays.copyOf(point, 33);
    out[0] = (byte) (2 + (point[64] & 1));
    return out;
  }

  private static final byte[] EC_PUBLIC_KEY =
      {0x06, 0x07, 0x2a, (byte) 0x86, 0x48, (byte) 0xce, 0x3d, 0x02, 0x01};
  private static final byte[] PRIME_FIELD =
      {0x06, 0x07, 0x2a, (byte) 0x86, 0x48, (byte) 0xce, 0x3d, 0x01, 0x01};

  private static byte[] ecParameters(Params q) {
    byte[] curve = seq(tlv(0x04, q.a()), tlv(0x04, q.b()));
    byte[] head = concat(integer(BigInteger.ONE), seq(PRIME_FIELD, integer(q.p())), curve,
        tlv(0x04, q.generator()), integer(q.order()));
    return seq(q.cofactor() == null ? head : concat(head, integer(q.cofactor())));
  }

  private static byte[] fixed(BigInteger value, int length) {
    byte[] out = new byte[length];
    byte[] bytes = value.toByteArray();
    int skip = bytes.length > length ? bytes.length - length : 0;
    System.arraycopy(bytes, skip, out, length - (bytes.length - skip), bytes.length - skip);
    return out;
  }

  private static byte[] integer(BigInteger value) {
    return tlv(0x02, value.toByteArray());
  }

  private static byte[] bitString(byte[] content) {
    return tlv(0x03, concat(new byte[] {0}, content));
  }

  private static byte[] seq(byte[]... parts) {
    return tlv(0x30, concat(parts));
  }

  private static byte[] tlv(int tag, byte[]... parts) {
    byte[] content = concat(parts);
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    out.write(tag);
    int n = content.length;
    if (n < 0x80) {
      out.write(n);
    } else if (n < 0x100) {
      out.write(0x81);
      out.write(n);
    } else {
      out.write(0x82);
      out.write(n >> 8);
      out.write(n & 0xff);
    }
    out.writeBytes(content);
    return out.toByteArray();
  }

  private static byte[] concat(byte[]... parts) {
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    for (byte[] part : parts) {
      out.writeBytes(part);
    }
    return out.toByteArray();
  }

  @Test
  void everyChangeMakesOtherParameters() {
    Set<String> seen = new HashSet<>();
    explicitChanges().forEach(
        c -> assertTrue(seen.add(Arrays.toString(ecParameters(c.change().apply(p256())))), c.name()));
    assertNotEquals(0, seen.size());
  }
}
