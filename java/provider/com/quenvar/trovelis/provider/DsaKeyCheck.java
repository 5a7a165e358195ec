package com.quenvar.trovelis.provider;

import java.math.BigInteger;
import java.util.LinkedHashMap;
import java.util.Map;

/**
 * The checks of a DSA public key that the library leaves to a caller that checks a key once and
 * then verifies with it many times: beside 1 &lt; g, y &lt; p - 1 (which the library enforces
 * too), g and y must lie in the subgroup of order q. Outside it, a signature can hold that no
 * holder of the private key made. The two exponentiations cost about as much as a verification,
 * so each key's answer is kept: an object initialised again with a key it has seen pays nothing.
 */
final class DsaKeyCheck {
  /** OpenSSL verifies with no longer p, and so the exponentiations stay bounded. */
  static final int MAX_P_BITS = 10_000;

  private static final int KEPT = 64;

  /** The answers for the keys checked last, most recent last; null means the key passed. */
  private static final Map<KeyInfo.DsaNumbers, String> ANSWERS =
      new LinkedHashMap<>(2 * KEPT, 0.75f, true) {
        private static final long serialVersionUID = 1L;

        @Override
        protected boolean removeEldestEntry(Map.Entry<KeyInfo.DsaNumbers, String> eldest) {
          return size() > KEPT;
        }
      };

  private DsaKeyCheck() {}

  /** Why the public key's numbers cannot be verified with, or null when they can. */
  static String problem(KeyInfo.DsaNumbers key) {
    synchronized (ANSWERS) {
      if (ANSWERS.containsKey(key)) {
        return ANSWERS.get(key);
      }
    }
    String answer = judge(key);
    synchronized (ANSWERS) {
      ANSWERS.put(key, answer);
    }
    return answer;
  }

  private static String judge(KeyInfo.DsaNumbers key) {
    BigInteger p = key.p();
    BigInteger q = key.q();
    if (p.signum() <= 0 || p.bitLength() > MAX_P_BITS) {
      return "its prime p is not a positive number of at most " + MAX_P_BITS + " bits";
    }
    if (q.compareTo(BigInteger.ONE) <= 0 || q.compareTo(p) >= 0) {
      return "its subgroup order q is not between 1 and p";
    }
    int qBits = q.bitLength();
    if (qBits != 160 && qBits != 224 && qBits != 256) {
      return "its subgroup order q has " + qBits + " bits (the library verifies with 160, 224 or"
          + " 256)";
    }
    BigInteger pMinusOne = p.subtract(BigInteger.ONE);
    if (key.g().compareTo(BigInteger.ONE) <= 0 || key.g().compareTo(pMinusOne) >= 0) {
      return "its generator g is not between 1 and p - 1";
    }
    if (key.y().compareTo(BigInteger.ONE) <= 0 || key.y().compareTo(pMinusOne) >= 0) {
      return "its public value y is not between 1 and p - 1";
    }
    if (!key.g().modPow(q, p).equals(BigInteger.ONE)) {
      return "its generator g does not have order q (g^q mod p is not 1)";
    }
    if (!key.y().modPow(q, p).equals(BigInteger.ONE)) {
      return "its public value y is not in the subgroup of order q (y^q mod p is not 1)";
    }
    return null;
  }
}
