package com.quenvar.trovelis.providertest;

import static com.quenvar.trovelis.providertest.TestProviders.VEILSMITH;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quenvar.trovelis.vmtest.WycheproofFile;
import java.io.ByteArrayOutputStream;
import java.math.BigInteger;
import java.nio.file.Path;
import java.security.InvalidKeyException;
import java.security.Provider;
import java.security.PublicKey;
import java.security.Security;
import java.security.Signature;
import java.security.SignatureException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Every Wycheproof DSA and ECDSA SHA-256 vector through {@code Signature} with VeilSmith named:
 * valid ones must verify, invalid ones (BER and other wrong encodings, r or s modified by the order,
 * out of range, edge cases of the arithmetic) must give false or a SignatureException, and the
 * answers to acceptable ones (legacy encodings) are printed. Each DER vector whose signature is
 * strict DER with r and s that fit the order also goes through the P1363 form, r||s made here, and
 * must get the same verdict. A signature that is not DER is a SignatureException, for ECDSA only
 * where SunEC throws one too.
 */
class WycheproofTest {
  private static final Path DIR = Path.of(System.getProperty("veilsmith.wycheproof"));

  /** A verdict, with an unreadable signature as its own answer. */
  private enum Verdict { HOLDS, FAILS, UNREADABLE }

  static Stream<Arguments> files() {
    return Stream.of(
        // file, the key algorithm, the length of r and s in bytes, whether the JDK serves it
        Arguments.of("dsa_2048_224_sha256_test.json", "DSA", 28, true),
        Arguments.of("dsa_2048_256_sha256_test.json", "DSA", 32, true),
        Arguments.of("dsa_3072_256_sha256_test.json", "DSA", 32, true),
        Arguments.of("dsa_2048_256_sha256_p1363_test.json", "DSA", 32, true),
        Arguments.of("ecdsa_secp224r1_sha256_test.json", "EC", 28, false),
        Arguments.of("ecdsa_secp256r1_sha256_test.json", "EC", 32, true),
        Arguments.of("ecdsa_secp256r1_sha256_p1363_test.json", "EC", 32, true),
        Arguments.of("ecdsa_secp384r1_sha256_test.json", "EC", 48, true),
        Arguments.of("ecdsa_secp256k1_sha256_test.json", "EC", 32, false),
        Arguments.of("ecdsa_brainpoolP256r1_sha256_test.json", "EC", 32, false));
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("files")
  void everyVerdictAsExpected(String name, String keyAlgorithm, int n, boolean jdkServes)
      throws Exception {
    WycheproofFile file = WycheproofFile.read(DIR.resolve(name));
    assertEquals(keyAlgorithm.equals("EC") ? "ECDSA" : "DSA", file.algorithm());
    assertEquals(file.numberOfTests(), file.vectorCount());
    if (keyAlgorithm.equals("EC")) {
      String curve = name.split("_")[1];
      Keys.Curve listed = Keys.LIBRARY.stream()
          .filter(c -> c.name().equals(curve))
          .findFirst()
          .orElseThrow(() -> new AssertionError(curve + " is not on the library's list"));
      if (!listed.servedHere()) {
        // Off by default: every key is refused, naming the property that would add the curve.
        refusedAsWithoutVeilSmith(file, "veilsmith.namedCurves");
        return;
      }
    }
    String der = keyAlgorithm.equals("EC") ? "SHA256withECDSA" : "SHA256withDSA";
    String p1363 = der + "inP1363Format";
    Provider jdk = TestProviders.jdk(keyAlgorithm.equals("EC") ? "SunEC" : "SUN");
    List<String> failures = new ArrayList<>();
    int[] valid = new int[2];
    int[] invalid = new int[2];
    Map<String, Integer> refusedByFlag = new TreeMap<>();
    int unreadable = 0;
    int converted = 0;
    for (WycheproofFile.Group group : file.testGroups()) {
      // Only the encoding: the provider reads the curve or q from it.
      PublicKey key = new Keys.FakePublic(keyAlgorithm, "X.509", group.publicKeyDer());
      Signature verifier = Signature.getInstance(file.p1363() ? p1363 : der, VEILSMITH);
      verifier.initVerify(key);
      Signature asP1363 = Signature.getInstance(p1363, VEILSMITH);
      asP1363.initVerify(key);
      Signature reference = null;
      if (jdkServes) {
        reference = Signature.getInstance(file.p1363() ? p1363 : der, jdk);
        reference.initVerify(Keys.decodePublic(keyAlgorithm, group.publicKeyDer()));
      }
      for (WycheproofFile.Vector test : group.tests()) {
        String seen = name + " tcId " + test.tcId() + " (" + test.comment() + ")";
        Verdict verdict = verdict(verifier, test.msg(), test.sig());
        unreadable += verdict == Verdict.UNREADABLE ? 1 : 0;
        switch (test.result()) {
          case "valid":
            ++valid[0];
            valid[1] += verdict == Verdict.HOLDS ? 1 : 0;
            break;
          case "invalid":
            ++invalid[0];
            if (verdict != Verdict.HOLDS) {
              ++invalid[1];
              for (String flag : test.flags()) {
                refusedByFlag.merge(flag, 1, Integer::sum);
              }
            }
            break;
          case "acceptable":
            System.out.println("WycheproofTest: acceptable " + seen + " " + test.flags() + ": "
                + verdict);
            break;
          default:
            failures.add(seen + ": result " + test.result());
        }
        if (test.result().equals("valid") && verdict != Verdict.HOLDS) {
          failures.add(seen + ": valid, got " + verdict);
        } else if (test.result().equals("invalid") && verdict == Verdict.HOLDS) {
          failures.add(seen + ": invalid, got " + verdict);
        }
        // An ECDSA exception must be SunEC's too, where SunEC serves the curve; on the others the
        // categories are SignatureEncodingTest's, which holds them to SunEC's on P-256.
        if (keyAlgorithm.equals("EC") && verdict == Verdict.UNREADABLE && reference != null) {
          Verdict jdkVerdict = verdict(reference, test.msg(), test.sig());
          if (jdkVerdict != Verdict.UNREADABLE) {
            failures.add(seen + ": unreadable here, " + jdk.getName() + " says " + jdkVerdict);
          }
        }

        byte[] rs = file.p1363() ? null : p1363Of(test.sig(), n);
        if (rs != null) {
          ++converted;
          Verdict p1363Verdict = verdict(asP1363, test.msg(), rs);
          // Strict DER in, the same DER out of r||s: the library sees the same bytes.
          if (p1363Verdict != verdict) {
            failures.add(seen + ": DER " + verdict + ", P1363 " + p1363Verdict);
          }
        }
      }
    }
    System.out.printf("WycheproofTest: %s: valid %d/%d, invalid %d/%d (%d unreadable), %d also as"
            + " P1363; invalid refused by flag %s%n",
        name, valid[1], valid[0], invalid[1], invalid[0], unreadable, converted, refusedByFlag);
    assertEquals(List.of(), failures.subList(0, Math.min(20, failures.size())));
    assertEquals(valid[0], valid[1]);
    assertEquals(invalid[0], invalid[1]);
    assertTrue(valid[0] > 50 && invalid[0] > 50, "the file's vectors all ran");
  }

  /**
   * P-192 is off the list: every group's key is refused at init, with the curve named. With
   * VeilSmith first and no provider named, JCA moves on, and the vectors meet SunEC as they would
   * without VeilSmith: the same outcome at init, and the same verdict for each vector.
   */
  @Test
  void p192KeysAreRefusedAtInit() throws Exception {
    WycheproofFile file = WycheproofFile.read(DIR.resolve("ecdsa_secp192r1_sha256_test.json"));
    refusedAsWithoutVeilSmith(file, "not one VeilSmith serves");
  }

  /**
   * Every group's key refused by VeilSmith at init, with the curve named and the reason given;
   * with VeilSmith first the vectors meet what they meet without it.
   */
  private static void refusedAsWithoutVeilSmith(WycheproofFile file, String reason)
      throws Exception {
    assertTrue(file.testGroups().size() > 0);
    Provider first = new com.quenvar.trovelis.provider.VeilSmithProvider();
    assertEquals(1, Security.insertProviderAt(first, 1));
    try {
      for (WycheproofFile.Group group : file.testGroups()) {
        PublicKey key = Keys.decodePublic("EC", group.publicKeyDer());
        String curve = describe(key);
        for (String algorithm : List.of("SHA256withECDSA", "SHA256withECDSAinP1363Format")) {
          Signature verifier = Signature.getInstance(algorithm, VEILSMITH);
          InvalidKeyException e = assertThrows(InvalidKeyException.class,
              () -> verifier.initVerify(new Keys.FakePublic("EC", "X.509", group.publicKeyDer())));
          assertTrue(e.getMessage().contains(curve) && e.getMessage().contains(reason),
              e.getMessage());
          assertThrows(InvalidKeyException.class, () -> verifier.initVerify(key));

          Signature unnamed = Signature.getInstance(algorithm);
          Signature sunEc = Signature.getInstance(algorithm, TestProviders.jdk("SunEC"));
          assertEquals(initOutcome(sunEc, key), initOutcome(unnamed, key));
          if (sunEc.getProvider() == unnamed.getProvider()) {
            for (WycheproofFile.Vector test : group.tests()) {
              assertEquals(outcome(sunEc, test.msg(), test.sig()),
                  outcome(unnamed, test.msg(), test.sig()), "tcId " + test.tcId());
            }
          }
        }
      }
    } finally {
      Security.removeProvider(first.getName());
    }
  }

  /** The curve's standard name, as the provider's message starts it. */
  private static String describe(PublicKey key) {
    String text = ((java.security.interfaces.ECPublicKey) key).getParams().toString();
    return text.split("[ \\[(]", 2)[0];
  }

  /**
   * A verdict, or the exception's class: where SunEC does not serve a curve it says so at sign
   * or verify, with a SignatureException or a ProviderException.
   */
  private static String outcome(Signature verifier, byte[] msg, byte[] sig) {
    try {
      return verdict(verifier, msg, sig).toString();
    } catch (SignatureException | RuntimeException e) {
      return e.getClass().getName();
    }
  }

  private static String initOutcome(Signature verifier, PublicKey key) {
    try {
      verifier.initVerify(key);
      return "taken by " + verifier.getProvider().getName();
    } catch (InvalidKeyException e) {
      return e.toString();
    }
  }

  private static Verdict verdict(Signature verifier, byte[] msg, byte[] sig)
      throws SignatureException {
    verifier.update(msg);
    try {
      return verifier.verify(sig) ? Verdict.HOLDS : Verdict.FAILS;
    } catch (SignatureException e) {
      return Verdict.UNREADABLE;
    }
  }

  /**
   * r||s of a signature that is exactly the DER of two non-negative integers of at most n bytes
   * each; null for anything else. Read loosely, then written back strictly and compared.
   */
  static byte[] p1363Of(byte[] sig, int n) {
    if (sig.length < 2 || sig[0] != 0x30 || (sig[1] & 0xff) != sig.length - 2) {
      return null;
    }
    int at = 2;
    BigInteger[] values = new BigInteger[2];
    for (int i = 0; i < 2; i++) {
      if (at + 2 > sig.length || sig[at] != 0x02) {
        return null;
      }
      int length = sig[at + 1] & 0xff;
      if (length == 0 || length >= 0x80 || at + 2 + length > sig.length) {
        return null;
      }
      values[i] = new BigInteger(Arrays.copyOfRange(sig, at + 2, at + 2 + length));
      at += 2 + length;
    }
    ByteArrayOutputStream strict = new ByteArrayOutputStream();
    strict.write(0x30);
    strict.write(sig.length - 2);
    byte[] out = new byte[2 * n];
    for (int i = 0; i < 2; i++) {
      byte[] twos = values[i].toByteArray();
      strict.write(0x02);
      strict.write(twos.length);
      strict.write(twos, 0, twos.length);
      byte[] magnitude = values[i].signum() == 0 ? new byte[0] : values[i].abs().toByteArray();
      int skip = magnitude.length > 0 && magnitude[0] == 0 ? 1 : 0;
      if (values[i].signum() < 0 || magnitude.length - skip > n) {
        return null;
      }
      System.arraycopy(
          magnitude, skip, out, (i + 1) * n - (magnitude.length - skip), magnitude.length - skip);
    }
    return Arrays.equals(strict.toByteArray(), sig) ? out : null;
  }
}
