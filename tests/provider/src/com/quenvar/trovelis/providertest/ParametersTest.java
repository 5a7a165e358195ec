package com.quenvar.trovelis.providertest;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.math.BigInteger;
import java.security.AlgorithmParameters;
import java.security.InvalidAlgorithmParameterException;
import java.security.InvalidKeyException;
import java.security.KeyPair;
import java.security.Provider;
import java.security.Signature;
import java.security.interfaces.DSAParams;
import java.security.interfaces.ECKey;
import java.security.spec.AlgorithmParameterSpec;
import java.security.spec.DSAParameterSpec;
import java.security.spec.ECGenParameterSpec;
import java.security.spec.ECParameterSpec;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * setParameter, getParameters and their deprecated forms, call by call, on VeilSmith and on the
 * JDK's provider of the algorithm (SunEC for ECDSA, SUN for DSA): the same outcome at every step.
 */
class ParametersTest {
  private static final ECParameterSpec P256 = ((ECKey) Keys.EC_P256.getPublic()).getParams();
  private static final ECParameterSpec P384 = ((ECKey) Keys.EC_P384.getPublic()).getParams();

  /** One call on a Signature; what it returns, as text. */
  private interface Step {
    Object on(Signature signature) throws Exception;
  }

  private record Named(String name, Step step) {
    @Override
    public String toString() {
      return name;
    }
  }

  private static Named set(String name, AlgorithmParameterSpec params) {
    return new Named("setParameter(" + name + ")", s -> {
      s.setParameter(params);
      return "ok";
    });
  }

  private static Named initSign(String name, KeyPair pair) {
    return new Named("initSign(" + name + ")", s -> {
      s.initSign(pair.getPrivate());
      return "ok";
    });
  }

  private static Named initVerify(String name, KeyPair pair) {
    return new Named("initVerify(" + name + ")", s -> {
      s.initVerify(pair.getPublic());
      return "ok";
    });
  }

  /** Signs, then verifies what it signed with the pair's public key, on the same object. */
  private static Named roundTrip(KeyPair pair) {
    return new Named("sign, then verify", s -> {
      byte[] data = {1, 2, 3};
      s.initSign(pair.getPrivate());
      s.update(data);
      byte[] sig = s.sign();
      s.initVerify(pair.getPublic());
      s.update(data);
      return s.verify(sig);
    });
  }

  private static final Named GET = new Named("getParameters()", s -> {
    AlgorithmParameters params = s.getParameters();
    return params == null ? "null"
                          : params.getAlgorithm() + " "
            + params.getParameterSpec(ECGenParameterSpec.class).getName();
  });

  @SuppressWarnings("deprecation")
  private static final Named SET_STRING = new Named("setParameter(String, Object)", s -> {
    s.setParameter("k", 1);
    return "ok";
  });

  @SuppressWarnings("deprecation")
  private static final Named GET_STRING =
      new Named("getParameter(String)", s -> String.valueOf(s.getParameter("k")));

  static Stream<Arguments> scripts() {
    DSAParams dsa = ((java.security.interfaces.DSAKey) Keys.DSA_2048.getPublic()).getParams();
    DSAParameterSpec dsaParams = new DSAParameterSpec(dsa.getP(), dsa.getQ(), dsa.getG());
    List<Arguments> cases = new ArrayList<>();
    for (String algorithm : List.of("SHA256withECDSA", "SHA256withECDSAinP1363Format")) {
      cases.add(Arguments.of(algorithm, "the key's curve before init", "SunEC",
          List.of(set("P-256", P256), GET, initSign("P-256", Keys.EC_P256), GET,
              set("P-256", P256), set("P-384", P384), initVerify("P-256", Keys.EC_P256),
              roundTrip(Keys.EC_P256))));
      cases.add(Arguments.of(algorithm, "another curve before init", "SunEC",
          List.of(set("P-384", P384), GET, initSign("P-256", Keys.EC_P256),
              initVerify("P-256", Keys.EC_P256), initVerify("P-384", Keys.EC_P384),
              set("null", null), GET, initSign("P-256", Keys.EC_P256), roundTrip(Keys.EC_P256))));
      cases.add(Arguments.of(algorithm, "after init", "SunEC",
          List.of(initVerify("P-256", Keys.EC_P256), set("P-384", P384), GET, set("P-256", P256),
              GET, initSign("P-384", Keys.EC_P384), set("null", null), initSign("P-384", Keys.EC_P384),
              roundTrip(Keys.EC_P384))));
      cases.add(Arguments.of(algorithm, "other kinds of parameters", "SunEC",
          List.of(set("ECGenParameterSpec", new ECGenParameterSpec("secp256r1")),
              set("DSAParameterSpec", dsaParams), SET_STRING, GET_STRING, GET,
              roundTrip(Keys.EC_P256))));
    }
    for (String algorithm : List.of("SHA256withDSA", "SHA256withDSAinP1363Format")) {
      cases.add(Arguments.of(algorithm, "none taken", "SUN",
          List.of(set("null", null), set("DSAParameterSpec", dsaParams),
              set("ECParameterSpec", P256), set("ECGenParameterSpec", new ECGenParameterSpec("secp256r1")),
              GET, SET_STRING, GET_STRING, initVerify("2048", Keys.DSA_2048),
              set("DSAParameterSpec", dsaParams), set("null", null), GET, roundTrip(Keys.DSA_2048))));
    }
    return cases.stream();
  }

  @ParameterizedTest(name = "{0}: {1}")
  @MethodSource("scripts")
  void sameOutcomesAsTheJdk(String algorithm, String what, String jdkName, List<Named> steps)
      throws Exception {
    Signature ours = Signature.getInstance(algorithm, TestProviders.VEILSMITH);
    Signature jdk = Signature.getInstance(algorithm, TestProviders.jdk(jdkName));
    List<String> expected = new ArrayList<>();
    List<String> seen = new ArrayList<>();
    for (Named step : steps) {
      expected.add(step + " -> " + outcome(step.step(), jdk));
      seen.add(step + " -> " + outcome(step.step(), ours));
    }
    assertEquals(expected, seen);
  }

  /**
   * Where VeilSmith knowingly differs: parameters of a curve it does not serve are refused at
   * once, before init, where SunEC takes them and refuses the key at init. JCA's selection by
   * parameters then moves on to SunEC.
   */
  @Test
  void curvesOffTheListRefusedBeforeInit() throws Exception {
    ECParameterSpec p192 = ((ECKey) Keys.ec("secp192r1").getPublic()).getParams();
    ECParameterSpec explicit = new ECParameterSpec(P256.getCurve(), P256.getGenerator(),
        P256.getOrder().add(BigInteger.TWO), P256.getCofactor());
    for (ECParameterSpec params : List.of(p192, explicit)) {
      Signature signature = Signature.getInstance("SHA256withECDSA", TestProviders.VEILSMITH);
      InvalidAlgorithmParameterException e =
          assertThrows(InvalidAlgorithmParameterException.class, () -> signature.setParameter(params));
      assertTrue(e.getMessage().startsWith("VeilSmith SHA256withECDSA: the parameters are of a"
                     + " curve VeilSmith does not serve (it serves secp224r1 (P-224),"),
          e.getMessage());
      Signature.getInstance("SHA256withECDSA", TestProviders.jdk("SunEC")).setParameter(params);
    }
    // The same parameters as SunEC's own object, from another provider's key: compared by value.
    Signature signature = Signature.getInstance("SHA256withECDSA", TestProviders.VEILSMITH);
    signature.setParameter(((ECKey) Keys.generate("EC", "secp256r1", TestProviders.BC).getPublic())
                               .getParams());
    signature.initSign(Keys.EC_P256.getPrivate());
    InvalidKeyException refused =
        assertThrows(InvalidKeyException.class, () -> signature.initSign(Keys.EC_P384.getPrivate()));
    assertTrue(refused.getMessage().contains(
                   "its curve secp384r1 (P-384) does not match the parameters set"),
        refused.getMessage());
  }

  /** "ok", a value, or the exception's class (the messages are each provider's own). */
  private static String outcome(Step step, Signature signature) {
    try {
      return String.valueOf(step.on(signature));
    } catch (Exception e) {
      return e.getClass().getSimpleName();
    }
  }
}
