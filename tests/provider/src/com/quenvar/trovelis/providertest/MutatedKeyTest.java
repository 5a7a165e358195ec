package com.quenvar.trovelis.providertest;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.security.InvalidKeyException;
import java.security.Key;
import java.security.KeyPair;
import java.security.PrivateKey;
import java.security.PublicKey;
import java.security.Signature;
import java.security.SignatureException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Real key encodings cut short at every length and with a bit changed at every few bytes, in
 * each direction of each algorithm: init takes the key or refuses it with an InvalidKeyException
 * that gives a reason, and a key it takes signs or verifies with a result or a
 * SignatureException. Nothing else comes out, and the VM lives on.
 */
class MutatedKeyTest {
  static Stream<Arguments> keys() {
    return Stream.of(
        // algorithm, pair, which key
        Arguments.of("SHA256withECDSA", Keys.EC_P256, "private"),
        Arguments.of("SHA256withECDSAinP1363Format", Keys.EC_P521, "public"),
        Arguments.of("SHA256withECDSA", Keys.ec("brainpoolP320r1"), "private"),
        Arguments.of("SHA256withDSA", Keys.DSA_2048, "private"),
        Arguments.of("SHA256withDSAinP1363Format", Keys.DSA_2048, "public"));
  }

  @ParameterizedTest(name = "{0} {2}")
  @MethodSource("keys")
  void onlyJcaAnswers(String algorithm, KeyPair pair, String which) throws Exception {
    boolean signing = which.equals("private");
    Key real = signing ? pair.getPrivate() : pair.getPublic();
    byte[] encoded = real.getEncoded();
    List<byte[]> mutants = new ArrayList<>();
    for (int length = 0; length < encoded.length; length++) {
      mutants.add(Arrays.copyOf(encoded, length));
    }
    int step = encoded.length > 300 ? 7 : 1;
    for (int at = 0; at < encoded.length; at += step) {
      mutants.add(Keys.flip(encoded, at));
      byte[] high = encoded.clone();
      high[at] ^= (byte) 0x80;
      mutants.add(high);
    }
    Map<String, Integer> outcomes = new TreeMap<>();
    List<String> unexpected = new ArrayList<>();
    byte[] data = {4, 2};
    byte[] goodSignature = Keys.sign(algorithm, TestProviders.VEILSMITH, pair.getPrivate(), data);
    for (byte[] mutant : mutants) {
      String format = signing ? "PKCS#8" : "X.509";
      Key key = signing ? new Keys.FakePrivate(real.getAlgorithm(), format, mutant)
                        : new Keys.FakePublic(real.getAlgorithm(), format, mutant);
      Signature signature = Signature.getInstance(algorithm, TestProviders.VEILSMITH);
      String outcome;
      try {
        if (signing) {
          signature.initSign((PrivateKey) key);
          signature.update(data);
          outcome = "signed " + signature.sign().length;
        } else {
          signature.initVerify((PublicKey) key);
          signature.update(data);
          outcome = "verified " + signature.verify(goodSignature);
        }
      } catch (InvalidKeyException e) {
        outcome = "refused";
        if (!e.getMessage().startsWith("VeilSmith " + algorithm + ": cannot ")) {
          unexpected.add(e.toString());
        }
      } catch (SignatureException e) {
        outcome = "SignatureException";
      } catch (RuntimeException e) {
        outcome = e.toString();
        unexpected.add(outcome);
      }
      outcomes.merge(outcome.startsWith("signed") ? "signed" : outcome, 1, Integer::sum);
    }
    System.out.println("MutatedKeyTest: " + algorithm + " " + which + ": " + outcomes);
    assertEquals(List.of(), unexpected);
    assertTrue(outcomes.getOrDefault("refused", 0) > encoded.length, outcomes.toString());
  }
}
