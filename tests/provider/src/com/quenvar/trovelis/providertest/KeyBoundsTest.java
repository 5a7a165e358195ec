package com.quenvar.trovelis.providertest;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quenvar.trovelis.common.veilsmith.VSDSA;
import com.quenvar.trovelis.common.veilsmith.VSDSAPublicKey;
import com.quenvar.trovelis.common.veilsmith.VSECC;
import com.quenvar.trovelis.common.veilsmith.VSECCPrivateKey;
import java.io.ByteArrayOutputStream;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.security.InvalidKeyException;
import java.security.KeyFactory;
import java.security.MessageDigest;
import java.security.PublicKey;
import java.security.Signature;
import java.security.interfaces.DSAParams;
import java.security.interfaces.DSAPublicKey;
import java.security.spec.DSAPublicKeySpec;
import java.util.Arrays;
import java.util.HexFormat;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Keys with which anyone can sign, each bound at its edge and one past it: DSA public keys whose g
 * or y lies outside (1, p - 1) or outside the subgroup of order q, and EC private keys whose
 * ECPrivateKey names another curve than their algorithm identifier. VeilSmith refuses each at init
 * with the reason; the facade's natives refuse the same keys, and a signature forged for such a key
 * does not hold through them. The edge itself is taken.
 */
class KeyBoundsTest {
  private static final byte[] DATA = "signed by nobody".getBytes(StandardCharsets.US_ASCII);
  private static final DSAPublicKey REAL = (DSAPublicKey) Keys.DSA_2048.getPublic();
  private static final DSAParams PARAMS = REAL.getParams();
  private static final BigInteger P = PARAMS.getP();
  private static final BigInteger Q = PARAMS.getQ();
  private static final BigInteger G = PARAMS.getG();
  private static final BigInteger Y = REAL.getY();
  private static final BigInteger TWO = BigInteger.TWO;

  /** How a signature is forged for the row's key: not at all, through g^k, or through y^k. */
  enum Forge { NONE, THROUGH_G, THROUGH_Y }

  static Stream<Arguments> dsaKeys() {
    BigInteger pMinus1 = P.subtract(BigInteger.ONE);
    BigInteger pMinus2 = P.subtract(TWO);
    BigInteger inSubgroup = G.modPow(BigInteger.valueOf(12345), P);
    return Stream.of(
        // name, g, y, reason (null: taken), how the library's refusal is forged against
        Arguments.of("y = 0", G, BigInteger.ZERO, "y is not between 1 and p - 1", Forge.NONE),
        Arguments.of("y = 1", G, BigInteger.ONE, "y is not between 1 and p - 1", Forge.THROUGH_G),
        Arguments.of("y = 2", G, TWO, "y is not in the subgroup of order q", Forge.NONE),
        Arguments.of("y = p - 2", G, pMinus2, "y is not in the subgroup of order q", Forge.NONE),
        Arguments.of("y = p - 1", G, pMinus1, "y is not between 1 and p - 1", Forge.THROUGH_G),
        Arguments.of("y = p", G, P, "y is not between 1 and p - 1", Forge.NONE),
        Arguments.of("y = p + 1", G, P.add(BigInteger.ONE), "y is not between 1 and p - 1",
            Forge.THROUGH_G),
        Arguments.of("y = g^k, another key of the group", G, inSubgroup, null, Forge.NONE),
        Arguments.of("g = 0", BigInteger.ZERO, Y, "g is not between 1 and p - 1", Forge.NONE),
        Arguments.of("g = 1", BigInteger.ONE, Y, "g is not between 1 and p - 1", Forge.THROUGH_Y),
        Arguments.of("g = 2", TWO, Y, "g does not have order q", Forge.NONE),
        Arguments.of("g = p - 2", pMinus2, Y, "g does not have order q", Forge.NONE),
        Arguments.of("g = p - 1", pMinus1, Y, "g is not between 1 and p - 1", Forge.THROUGH_Y),
        Arguments.of("g = p + 1", P.add(BigInteger.ONE), Y, "g is not between 1 and p - 1",
            Forge.THROUGH_Y),
        Arguments.of("the real key", G, Y, null, Forge.NONE));
  }

  private static byte[] x509(BigInteger g, BigInteger y) throws Exception {
    PublicKey key = KeyFactory.getInstance("DSA", "SUN").generatePublic(
        new DSAPublicKeySpec(y, P, Q, g));
    return key.getEncoded();
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("dsaKeys")
  void dsaPublicKey(String name, BigInteger g, BigInteger y, String reason, Forge forge)
      throws Exception {
    byte[] x509 = x509(g, y);
    Signature ours = Signature.getInstance("SHA256withDSA", TestProviders.VEILSMITH);
    PublicKey key = new Keys.FakePublic("DSA", "X.509", x509);
    if (reason == null) {
      ours.initVerify(key);
    } else {
      InvalidKeyException e = assertThrows(InvalidKeyException.class, () -> ours.initVerify(key));
      assertTrue(e.getMessage().startsWith("VeilSmith SHA256withDSA: cannot verify with this DSA"
                     + " key: its ")
              && e.getMessage().contains(reason),
          e.getMessage());
    }
    // The library's own bounds: only 1 < g, y < p - 1; the subgroup is the provider's check.
    boolean inBounds = g.compareTo(BigInteger.ONE) > 0 && g.compareTo(P.subtract(BigInteger.ONE)) < 0
        && y.compareTo(BigInteger.ONE) > 0 && y.compareTo(P.subtract(BigInteger.ONE)) < 0;
    assertEquals(inBounds, VSDSAPublicKey.isValidX509Bytes(x509));
    if (forge == Forge.NONE) {
      return;
    }
    byte[] forged = forge(g, y, forge == Forge.THROUGH_Y);
    // The JDK's own provider takes the key and the forgery: the hole that the bound closes.
    Signature sun = Signature.getInstance("SHA256withDSA", "SUN");
    sun.initVerify(Keys.decodePublic("DSA", x509));
    sun.update(DATA);
    assertTrue(sun.verify(forged), "the forgery does not hold even under SUN");
    boolean[] holds = {true};
    assertFalse(VSDSA.dsaVerifyNative(DATA, forged, x509, holds));
    assertFalse(holds[0]);
  }

  /** The forger's construction needs the bad number: under the real key it does not hold. */
  @Test
  void forgeryNeedsTheBadNumber() throws Exception {
    byte[] x509 = REAL.getEncoded();
    for (boolean throughY : new boolean[] {false, true}) {
      boolean[] holds = {true};
      assertTrue(VSDSA.dsaVerifyNative(DATA, forge(G, Y, throughY), x509, holds));
      assertFalse(holds[0]);
    }
  }

  /**
   * r and s with v = (g^u1 y^u2 mod p) mod q = r, where u1 = H/s and u2 = r/s: with y = 1, p - 1 or
   * p + 1 and u2 even, v is g^u1, so u1 = k and r = g^k mod p mod q; with g at those values and u1
   * even, v is y^u2, so u2 = k and r = y^k. k moves until the exponent that must be even is.
   */
  private static byte[] forge(BigInteger g, BigInteger y, boolean throughY) throws Exception {
    byte[] digest = MessageDigest.getInstance("SHA-256").digest(DATA);
    BigInteger h = new BigInteger(1, digest);
    if (Q.bitLength() < 256) {
      h = h.shiftRight(256 - Q.bitLength());
    }
    for (long k = 3;; ++k) {
      BigInteger kk = BigInteger.valueOf(k);
      BigInteger r = (throughY ? y : g).modPow(kk, P).mod(Q);
      if (r.signum() == 0) {
        continue;
      }
      BigInteger s = (throughY ? r : h).multiply(kk.modInverse(Q)).mod(Q);
      BigInteger other = (throughY ? h : r).multiply(s.modInverse(Q)).mod(Q);
      if (!other.testBit(0)) {
        return der(r, s);
      }
    }
  }

  private static byte[] der(BigInteger r, BigInteger s) {
    byte[] rb = r.toByteArray();
    byte[] sb = s.toByteArray();
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    out.write(0x30);
    out.write(rb.length + sb.length + 4);
    out.write(0x02);
    out.write(rb.length);
    out.write(rb, 0, rb.length);
    out.write(0x02);
    out.write(sb.length);
    out.write(sb, 0, sb.length);
    return out.toByteArray();
  }

  // The PKCS#8 of a P-256 key whose ECPrivateKey carries [0] parameters.
  private static final HexFormat HEX = HexFormat.of();
  private static final String EC_ALGORITHM = "06072a8648ce3d0201";
  private static final String P256 = "06082a8648ce3d030107";
  private static final String P384 = "06052b81040022";
  private static final String K256 = "06052b8104000a";

  static Stream<Arguments> ecKeys() {
    return Stream.of(
        // name, the algorithm identifier's curve, the ECPrivateKey's, reason (null: taken)
        Arguments.of("no inner parameters", P256, null, null),
        Arguments.of("inner parameters the same curve", P256, P256, null),
        Arguments.of("inner P-384 under P-256", P256, P384, "names the curve secp384r1"),
        Arguments.of("inner P-256 under P-384", P384, P256, "names the curve secp256r1"),
        Arguments.of("inner secp256k1 under P-256", P256, K256, "names the curve secp256k1"));
  }

  private static byte[] ecPkcs8(String outer, String inner) {
    byte[] scalar = ((java.security.interfaces.ECPrivateKey) Keys.EC_P256.getPrivate()).getS()
                        .toByteArray();
    byte[] d = Arrays.copyOfRange(scalar, scalar.length - 32, scalar.length);
    String body = "020101" + tlv("04", HEX.formatHex(d)) + (inner == null ? "" : tlv("a0", inner));
    String algorithm = tlv("30", EC_ALGORITHM + outer);
    return HEX.parseHex(tlv("30", "020100" + algorithm + tlv("04", tlv("30", body))));
  }

  private static String tlv(String tag, String hexContent) {
    int n = hexContent.length() / 2;
    String length = n < 0x80 ? String.format("%02x", n) : String.format("81%02x", n);
    return tag + length + hexContent;
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("ecKeys")
  void ecPrivateKey(String name, String outer, String inner, String reason) throws Exception {
    byte[] pkcs8 = ecPkcs8(outer, inner);
    Signature ours = Signature.getInstance("SHA256withECDSA", TestProviders.VEILSMITH);
    Keys.FakePrivate key = new Keys.FakePrivate("EC", "PKCS#8", pkcs8);
    boolean taken = reason == null && outer.equals(P256);
    if (taken) {
      ours.initSign(key);
      ours.update(DATA);
      assertTrue(Keys.verify("SHA256withECDSA", TestProviders.jdk("SunEC"),
          Keys.EC_P256.getPublic(), DATA, ours.sign()));
    } else {
      InvalidKeyException e = assertThrows(InvalidKeyException.class, () -> ours.initSign(key));
      assertTrue(e.getMessage().contains("its ECPrivateKey " + reason), e.getMessage());
    }
    assertEquals(taken, VSECCPrivateKey.isValidPKCS8Bytes(pkcs8));
    byte[] signature = VSECC.ecdsaSignNative(DATA, pkcs8);
    if (taken) {
      assertTrue(signature != null && signature.length > 0);
    } else {
      assertNull(signature);
    }
    assertArrayEquals(ecPkcs8(outer, inner), pkcs8, "the natives changed their argument");
  }
}
