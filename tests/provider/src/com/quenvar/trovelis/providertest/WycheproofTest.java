package com.quenvar.trovelis.providertest;

import static com.quenvar.trovelis.providertest.TestProviders.VEILSMITH;
import static org.junit.jupiter.api.Assertions.assertEquals;

import com.quenvar.trovelis.vmtest.WycheproofFile;
import java.io.ByteArrayOutputStream;
import java.math.BigInteger;
import java.nio.file.Path;
import java.security.KeyFactory;
import java.security.Signature;
import java.security.SignatureException;
import java.security.interfaces.DSAPublicKey;
import java.security.spec.X509EncodedKeySpec;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * Every Wycheproof DSA vector through {@code Signature}: valid ones must verify, invalid ones must
 * give false or a SignatureException, and the answers to acceptable ones (legacy encodings) are
 * printed. Each vector whose signature is strict DER with r and s that fit q also goes through the
 * P1363 form, r||s made here, and must get the same verdict.
 */
class WycheproofTest {
  private static final Path DIR = Path.of(System.getProperty("veilsmith.wycheproof"));

  /** A verdict, with an unreadable signature as its own answer. */
  private enum Verdict { HOLDS, FAILS, UNREADABLE }

  @ParameterizedTest
  @ValueSource(strings = {"dsa_2048_224_sha256_test.json", "dsa_2048_256_sha256_test.json",
                   "dsa_3072_256_sha256_test.json"})
  void
  everyVerdictAsExpected(String name) throws Exception {
    WycheproofFile file = WycheproofFile.read(DIR.resolve(name));
    assertEquals("DSA", file.algorithm());
    assertEquals(file.numberOfTests(), file.vectorCount());
    List<String> failures = new ArrayList<>();
    int[] valid = new int[2];
    int[] invalid = new int[2];
    int unreadable = 0;
    int converted = 0;
    for (WycheproofFile.Group group : file.testGroups()) {
      DSAPublicKey key = (DSAPublicKey) KeyFactory.getInstance("DSA", TestProviders.jdk("SUN"))
                             .generatePublic(new X509EncodedKeySpec(group.publicKeyDer()));
      int qLength = (key.getParams().getQ().bitLength() + 7) / 8;
      Signature der = Signature.getInstance("SHA256withDSA", VEILSMITH);
      der.initVerify(key);
      Signature p1363 = Signature.getInstance("SHA256withDSAinP1363Format", VEILSMITH);
      p1363.initVerify(key);
      for (WycheproofFile.Vector test : group.tests()) {
        String seen = name + " tcId " + test.tcId() + " (" + test.comment() + ")";
        Verdict verdict = verdict(der, test.msg(), test.sig());
        unreadable += verdict == Verdict.UNREADABLE ? 1 : 0;
        switch (test.result()) {
          case "valid":
            ++valid[0];
            valid[1] += verdict == Verdict.HOLDS ? 1 : 0;
            break;
          case "invalid":
            ++invalid[0];
            invalid[1] += verdict != Verdict.HOLDS ? 1 : 0;
            break;
          case "acceptable":
            System.out.println("WycheproofTest: acceptable " + seen + ": " + verdict);
            break;
          default:
            failures.add(seen + ": result " + test.result());
        }
        if (test.result().equals("valid") && verdict != Verdict.HOLDS) {
          failures.add(seen + ": valid, got " + verdict);
        } else if (test.result().equals("invalid") && verdict == Verdict.HOLDS) {
          failures.add(seen + ": invalid, got " + verdict);
        }

        byte[] rs = p1363Of(test.sig(), qLength);
        if (rs != null) {
          ++converted;
          Verdict p1363Verdict = verdict(p1363, test.msg(), rs);
          // Strict DER in, the same DER out of r||s: the library sees the same bytes.
          boolean agrees = p1363Verdict == verdict;
          if (!agrees) {
            failures.add(seen + ": DER " + verdict + ", P1363 " + p1363Verdict);
          }
        }
      }
    }
    System.out.printf("WycheproofTest: %s: valid %d/%d, invalid %d/%d (%d unreadable), %d also as"
            + " P1363%n",
        name, valid[1], valid[0], invalid[1], invalid[0], unreadable, converted);
    assertEquals(List.of(), failures.subList(0, Math.min(20, failures.size())));
    assertEquals(valid[0], valid[1]);
    assertEquals(invalid[0], invalid[1]);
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
