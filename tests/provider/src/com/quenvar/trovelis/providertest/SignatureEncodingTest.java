package com.quenvar.trovelis.providertest;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.math.BigInteger;
import java.security.KeyPair;
import java.security.Provider;
import java.security.Signature;
import java.security.SignatureException;
import java.security.interfaces.DSAPublicKey;
import java.security.interfaces.ECPublicKey;
import java.util.ArrayList;
import java.util.HexFormat;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * Signatures that break the DER rules one at a time, and well-formed ones that do not hold, through
 * VeilSmith and through the JDK's provider of the algorithm (SunEC for ECDSA, SUN for DSA): the
 * outcome's category, a SignatureException or false, is the JDK's for every row. VeilSmith's
 * exceptions say what is wrong, and the object verifies the next signature as before.
 */
class SignatureEncodingTest {
  private static final byte[] DATA = {7, 7, 7};
  private static final HexFormat HEX = HexFormat.of();

  /** r and s of a real signature, as DER INTEGERs, and the group order's. */
  private static Map<String, byte[]> derRows(byte[] good, BigInteger order) throws Exception {
    String sig = HEX.formatHex(good);
    int rLength = Integer.parseInt(sig.substring(6, 8), 16);
    String r = sig.substring(4, 8 + 2 * rLength);
    String s = sig.substring(8 + 2 * rLength);
    String body = r + s;
    Map<String, String> rows = new LinkedHashMap<>();
    rows.put("empty", "");
    rows.put("a tag alone", "30");
    rows.put("an empty sequence", "3000");
    rows.put("a SET for the SEQUENCE", tlv("31", body));
    rows.put("a primitive SEQUENCE tag", tlv("10", body));
    rows.put("an OCTET STRING for r", tlv("30", "04" + r.substring(2) + s));
    rows.put("an OCTET STRING for s", tlv("30", r + "04" + s.substring(2)));
    rows.put("an indefinite length", "3080" + body + "0000");
    rows.put("a long-form length below 0x80", "3081" + len(body) + body);
    rows.put("a long-form length with a zero byte", "308200" + len(body) + body);
    rows.put("a length one past the end", "30" + String.format("%02x", body.length() / 2 + 1) + body);
    rows.put("a length one short", "30" + String.format("%02x", body.length() / 2 - 1) + body);
    rows.put("a zero byte after the sequence", tlv("30", body) + "00");
    rows.put("a second sequence after it", tlv("30", body) + tlv("30", body));
    rows.put("r alone", tlv("30", r));
    rows.put("a third INTEGER", tlv("30", body + "020101"));
    rows.put("a NULL after s", tlv("30", body + "0500"));
    rows.put("an empty INTEGER for r", tlv("30", "0200" + s));
    rows.put("r with a redundant zero byte", tlv("30", "02" + len("00" + r.substring(4))
        + "00" + r.substring(4) + s));
    rows.put("s cut short", tlv("30", r + s.substring(0, s.length() - 2)).substring(0));
    rows.put("r's length past the sequence", tlv("30", "02" + len(body) + r.substring(4) + s));
    // Well-formed: SunEC and SUN read each, and the signature does not hold.
    rows.put("r = s = 1", "3006020101020101");
    rows.put("negative r", tlv("30", "0201ff" + s));
    rows.put("r with a redundant 0xff byte", tlv("30", "0202ff80" + s));
    rows.put("r = 0", tlv("30", "020100" + s));
    rows.put("r = the order", tlv("30", integer(order) + s));
    rows.put("s = the order", tlv("30", r + integer(order)));
    rows.put("r = 2^300", tlv("30", integer(BigInteger.ONE.shiftLeft(300)) + s));
    rows.put("s with its last bit changed", flipLast(sig));
    Map<String, byte[]> out = new LinkedHashMap<>();
    rows.forEach((name, hex) -> out.put(name, HEX.parseHex(hex)));
    return out;
  }

  private static Map<String, byte[]> p1363Rows(byte[] good) {
    int n = good.length / 2;
    Map<String, byte[]> rows = new LinkedHashMap<>();
    rows.put("one byte", new byte[1]);
    rows.put("2n - 1 bytes", java.util.Arrays.copyOf(good, 2 * n - 1));
    rows.put("2n + 1 bytes", java.util.Arrays.copyOf(good, 2 * n + 1));
    rows.put("zeros", new byte[2 * n]);
    byte[] ones = new byte[2 * n];
    java.util.Arrays.fill(ones, (byte) 0xff);
    rows.put("all bits set", ones);
    byte[] small = new byte[2 * n];
    small[n - 1] = 1;
    small[2 * n - 1] = 1;
    rows.put("r = s = 1", small);
    byte[] flipped = good.clone();
    flipped[2 * n - 1] ^= 1;
    rows.put("s with its last bit changed", flipped);
    return rows;
  }

  private static String len(String hex) {
    return String.format("%02x", hex.length() / 2);
  }

  private static String tlv(String tag, String hex) {
    int n = hex.length() / 2;
    return tag + (n < 0x80 ? String.format("%02x", n) : String.format("81%02x", n)) + hex;
  }

  private static String integer(BigInteger value) {
    return tlv("02", HEX.formatHex(value.toByteArray()));
  }

  private static String flipLast(String hex) {
    int last = Integer.parseInt(hex.substring(hex.length() - 2), 16) ^ 1;
    return hex.substring(0, hex.length() - 2) + String.format("%02x", last);
  }

  private static String outcome(Signature verifier, byte[] signature) {
    try {
      verifier.update(DATA);
      return verifier.verify(signature) ? "true" : "false";
    } catch (SignatureException e) {
      return "SignatureException";
    } catch (RuntimeException e) {
      return e.toString();
    }
  }

  @ParameterizedTest
  @ValueSource(strings = {"SHA256withECDSA", "SHA256withECDSAinP1363Format", "SHA256withDSA",
                   "SHA256withDSAinP1363Format"})
  void categoryIsTheJdks(String algorithm) throws Exception {
    boolean ecdsa = algorithm.contains("ECDSA");
    Provider jdk = TestProviders.jdk(ecdsa ? "SunEC" : "SUN");
    KeyPair pair = ecdsa ? Keys.EC_P256 : Keys.DSA_2048;
    BigInteger order = ecdsa ? ((ECPublicKey) pair.getPublic()).getParams().getOrder()
                             : ((DSAPublicKey) pair.getPublic()).getParams().getQ();
    byte[] good = Keys.sign(algorithm, jdk, pair.getPrivate(), DATA);
    Map<String, byte[]> rows =
        algorithm.endsWith("P1363Format") ? p1363Rows(good) : derRows(good, order);
    Signature ours = Signature.getInstance(algorithm, TestProviders.VEILSMITH);
    ours.initVerify(pair.getPublic());
    Signature theirs = Signature.getInstance(algorithm, jdk);
    theirs.initVerify(pair.getPublic());
    List<String> differences = new ArrayList<>();
    for (Map.Entry<String, byte[]> row : rows.entrySet()) {
      String expected = outcome(theirs, row.getValue());
      String actual = outcome(ours, row.getValue());
      if (!expected.equals(actual)) {
        differences.add(row.getKey() + ": " + jdk.getName() + " " + expected + ", VeilSmith "
            + actual);
      }
      if (actual.equals("SignatureException")) {
        ours.update(DATA);
        SignatureException e =
            assertThrows(SignatureException.class, () -> ours.verify(row.getValue()));
        String prefix = "VeilSmith " + algorithm + ": ";
        assertTrue(e.getMessage().startsWith(prefix)
                && e.getMessage().length() > prefix.length() + 8,
            row.getKey() + ": " + e.getMessage());
      }
      assertEquals("true", outcome(ours, good), "after " + row.getKey());
    }
    assertEquals(List.of(), differences);
  }
}
