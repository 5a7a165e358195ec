package com.quenvar.trovelis.provider;

import java.security.InvalidAlgorithmParameterException;
import java.security.InvalidKeyException;
import java.security.Key;
import java.security.NoSuchAlgorithmException;
import java.security.PrivateKey;
import java.security.Provider;
import java.security.PublicKey;
import java.security.SecureRandom;
import java.security.Security;
import java.security.Signature;
import java.security.spec.AlgorithmParameterSpec;

/**
 * The half of an algorithm that VeilSmith does not serve goes, whole, to the provider that JCA
 * would have chosen had VeilSmith not been asked: the providers of {@link Security#getProviders()}
 * in their order, VeilSmith left out, the first that offers the algorithm and takes the key.
 */
final class NextProvider {
  private NextProvider() {}

  /**
   * A Signature of the first other provider that offers the algorithm, with the parameters set,
   * for parameters given before init: the library takes none, so that provider serves both halves
   * with them.
   */
  static Signature withParameters(String algorithm, boolean signing, AlgorithmParameterSpec params)
      throws InvalidAlgorithmParameterException {
    for (Provider provider : Security.getProviders()) {
      Signature signature = offers(provider, algorithm) == null ? null : make(provider, algorithm);
      if (signature != null) {
        try {
          signature.setParameter(params);
        } catch (InvalidAlgorithmParameterException | UnsupportedOperationException e) {
          throw new InvalidAlgorithmParameterException(VeilSmithProvider.NAME + " " + algorithm
                  + " takes no parameters, and " + provider.getName() + ", which "
                  + (signing ? "signs" : "verifies") + " with it, refused them: " + e.getMessage(),
              e);
        }
        return signature;
      }
    }
    throw new InvalidAlgorithmParameterException(VeilSmithProvider.NAME + " " + algorithm
        + " takes no parameters, and no other installed provider offers " + algorithm);
  }

  /** A Signature initialised with the key by the first other provider that takes it. */
  static Signature init(String algorithm, Key key, boolean signing, SecureRandom random)
      throws InvalidKeyException {
    InvalidKeyException refused = null;
    Provider refusing = null;
    boolean offered = false;
    for (Provider provider : Security.getProviders()) {
      Provider.Service service = offers(provider, algorithm);
      if (service == null) {
        continue;
      }
      offered = true;
      // The same test as JCA's delayed selection, so that no provider is asked for a key it
      // declares it cannot take.
      if (!service.supportsParameter(key)) {
        continue;
      }
      Signature signature = make(provider, algorithm);
      if (signature == null) {
        continue;
      }
      try {
        init(signature, key, signing, random);
        return signature;
      } catch (InvalidKeyException e) {
        if (refused == null) {
          refused = e;
          refusing = provider;
        }
      }
    }
    if (!offered) {
      throw new InvalidKeyException(
          notServed(algorithm, signing) + ", and no other installed provider offers " + algorithm);
    }
    if (refused == null) {
      throw new InvalidKeyException(notServed(algorithm, signing)
          + ", and none of the other providers that offer it takes this " + key.getAlgorithm()
          + " key (" + key.getClass().getName() + ")");
    }
    throw refusedBy(refusing, algorithm, signing, refused);
  }

  /** Initialises a Signature that the object already holds. */
  static void init(Signature signature, Key key, boolean signing, SecureRandom random)
      throws InvalidKeyException {
    if (!signing) {
      signature.initVerify((PublicKey) key);
    } else if (random == null) {
      signature.initSign((PrivateKey) key);
    } else {
      signature.initSign((PrivateKey) key, random);
    }
  }

  /** The provider that took the half, or took the parameters for it, refused this key. */
  static InvalidKeyException refusedBy(
      Provider provider, String algorithm, boolean signing, InvalidKeyException e) {
    return new InvalidKeyException(notServed(algorithm, signing) + ", and " + provider.getName()
            + ", which does, refused the key: " + e.getMessage(),
        e);
  }

  /** The provider that holds the parameters set before init refused a key of the library's half. */
  static InvalidKeyException refusedWithParameters(
      Provider provider, String algorithm, InvalidKeyException e) {
    return new InvalidKeyException(VeilSmithProvider.NAME + " " + algorithm
            + " takes no parameters, and " + provider.getName()
            + ", which holds those set before init, refused the key: " + e.getMessage()
            + " (setParameter(null) drops them)",
        e);
  }

  private static String notServed(String algorithm, boolean signing) {
    return VeilSmithProvider.NAME + " does not " + (signing ? "sign" : "verify") + " with "
        + algorithm;
  }

  /** The provider's Signature for the algorithm, or null when it cannot make one after all. */
  private static Signature make(Provider provider, String algorithm) {
    try {
      return Signature.getInstance(algorithm, provider);
    } catch (NoSuchAlgorithmException e) {
      return null;
    }
  }

  private static Provider.Service offers(Provider provider, String algorithm) {
    // By name: a copy of the provider from another class loader is VeilSmith as well.
    return provider.getName().equals(VeilSmithProvider.NAME)
        ? null
        : provider.getService("Signature", algorithm);
  }
}
