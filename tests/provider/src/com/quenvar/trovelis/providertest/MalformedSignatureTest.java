package com.quenvar.trovelis.providertest;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.security.KeyPair;
import java.security.Provider;
import java.security.Signature;
import java.security.SignatureException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HexFormat;
import java.util.List;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * Malformed ECDSA signatures, the same bytes through VeilSmith and SunEC: VeilSmith's answer is
 * false, or the SignatureException that SunEC gives; never true, never another exception, and the
 * object verifies the next signature as before.
 */
class MalformedSignatureTest {
  private static final byte[] DATA = {1, 2, 3};

  /** The signature's DER, changed in the ways a reader must catch. */
  private static List<byte[]> malformed(byte[] der, int n) {
    HexFormat hex = HexFormat.of();
    List<byte[]> cases = new ArrayList<>(List.of(new byte[0], new byte[1], Keys.GARBAGE,
        hex.parseHex("3000"), hex.parseHex("3006020101020101"), hex.parseHex("3006020100020100"),
        hex.parseHex("30060201ff020101"), hex.parseHex("300702020001020101"),
        hex.parseHex("30810602010102010100"), hex.parseHex("3006020101020101" + "00"),
        hex.parseHex("3009020101020101020101"), hex.parseHex("3106020101020101"),
        hex.parseHex("3006040101020101"), new byte[2 * n], new byte[2 * n + 1]));
    cases.add(Arrays.copyOf(der, der.length - 1));
    cases.add(Arrays.copyOf(der, der.length + 1));
    byte[] longer = Arrays.copyOf(der, der.length);
    longer[1] = (byte) (longer[1] + 1);
    cases.add(longer);
    for (int i = 0; i < der.length; i += 5) {
      cases.add(Keys.flip(der, i));
    }
    return cases;
  }

  @ParameterizedTest
  @ValueSource(strings = {"SHA256withECDSA", "SHA256withECDSAinP1363Format"})
  void falseOrSunEcsException(String algorithm) throws Exception {
    Provider sunEc = TestProviders.jdk("SunEC");
    List<String> differences = new ArrayList<>();
    int exceptions = 0;
    for (KeyPair pair : new KeyPair[] {Keys.EC_P256, Keys.EC_P384, Keys.EC_P521}) {
      int n = (((java.security.interfaces.ECKey) pair.getPublic()).getParams().getOrder().bitLength()
                  + 7)
          / 8;
      byte[] der = Keys.sign("SHA256withECDSA", sunEc, pair.getPrivate(), DATA);
      byte[] good = Keys.sign(algorithm, sunEc, pair.getPrivate(), DATA);
      Signature ours = Signature.getInstance(algorithm, TestProviders.VEILSMITH);
      ours.initVerify(pair.getPublic());
      Signature theirs = Signature.getInstance(algorithm, sunEc);
      theirs.initVerify(pair.getPublic());
      List<byte[]> cases = malformed(der, n);
      // r||s with a bit changed in r and in s, and with r or s zero, for the P1363 form.
      cases.add(Keys.flip(good, 1));
      cases.add(Keys.flip(good, good.length - 1));
      byte[] zero = good.clone();
      Arrays.fill(zero, 0, good.length / 2, (byte) 0);
      cases.add(zero);
      for (byte[] sig : cases) {
        String mine = answer(ours, sig);
        String sunEcs = answer(theirs, sig);
        exceptions += sunEcs.equals("SignatureException") ? 1 : 0;
        if (mine.equals("true") || (!mine.equals("false") && !mine.equals(sunEcs))) {
          differences.add(HexFormat.of().formatHex(sig) + ": VeilSmith " + mine + ", SunEC " + sunEcs);
        }
        // Ready for the next message.
        assertEquals("true", answer(ours, good));
      }
    }
    assertEquals(List.of(), differences);
    System.out.println("MalformedSignatureTest: " + algorithm + ": SunEC threw for " + exceptions);
    assertTrue(algorithm.endsWith("P1363Format") || exceptions > 20, "the table reaches SunEC's reader");
  }

  private static String answer(Signature verifier, byte[] sig) {
    try {
      verifier.update(DATA);
      return String.valueOf(verifier.verify(sig));
    } catch (SignatureException e) {
      return "SignatureException";
    } catch (RuntimeException e) {
      return e.toString();
    }
  }
}
