package com.quenvar.trovelis.vmtest;

import com.quenvar.trovelis.common.veilsmith.VSAsymKeyFactory;
import com.quenvar.trovelis.common.veilsmith.VSDSA;
import com.quenvar.trovelis.common.veilsmith.VSDSAPublicKey;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;

/**
 * Runs one Wycheproof file through the facade.
 *
 * <p>A DSA file: every key must be a "VSDSAPublic" that isValidX509Bytes accepts, and every vector
 * goes through dsaVerifyNative. A valid vector must give true with rst[0] true; an invalid one must
 * not (false, or true with rst[0] false); what an acceptable one gets is recorded.
 *
 * <p>The ECDSA file: its public keys are EC keys, which getPublicKeyType must call
 * "VSKeyUnknown" (the driver checks that no log line came with it) and isValidX509Bytes refuse.
 */
public final class WycheproofRun {
  private WycheproofRun() {}

  public static void main(String[] args) throws Exception {
    if (args.length != 1) {
      throw new IllegalArgumentException("usage: WycheproofRun <file.json>");
    }
    Path file = Path.of(args[0]);
    WycheproofFile vectors = WycheproofFile.read(file);
    String name = file.getFileName().toString();
    if (vectors.algorithm().equals("DSA")) {
      runDsa(name, vectors);
    } else if (vectors.algorithm().equals("ECDSA")) {
      runEcdsaKeys(name, vectors);
    } else {
      throw new IllegalArgumentException("no run for algorithm " + vectors.algorithm());
    }
  }

  private static final class Tally {
    int total;
    int passed;
  }

  private static void runDsa(String name, WycheproofFile file) {
    Map<String, Tally> byResult = new TreeMap<>();
    List<String> failures = new ArrayList<>();
    List<String> acceptable = new ArrayList<>();
    int keys = 0;
    int vectors = 0;
    for (WycheproofFile.Group group : file.testGroups()) {
      byte[] key = group.publicKeyDer();
      ++keys;
      checkKey(failures, keys, key, VSAsymKeyFactory.DSA_PUBLIC, true);
      for (WycheproofFile.Vector test : group.tests()) {
        ++vectors;
        boolean[] rst = {false};
        boolean carriedOut = VSDSA.dsaVerifyNative(test.msg(), test.sig(), key, rst);
        boolean accepted = carriedOut && rst[0];
        Tally tally = byResult.computeIfAbsent(test.result(), r -> new Tally());
        ++tally.total;
        String seen = "tcId " + test.tcId() + " (" + test.comment() + "): returned " + carriedOut
            + ", rst[0] " + rst[0];
        if (test.result().equals("valid")) {
          if (accepted) {
            ++tally.passed;
          } else {
            failures.add("valid " + seen);
          }
        } else if (test.result().equals("invalid")) {
          if (!accepted) {
            ++tally.passed;
          } else {
            failures.add("invalid " + seen);
          }
        } else if (test.result().equals("acceptable")) {
          tally.passed += accepted ? 1 : 0;
          acceptable.add(seen + (accepted ? " -> accepted" : " -> rejected"));
        } else {
          failures.add("unknown result class " + test.result() + " in tcId " + test.tcId());
        }
      }
    }
    int declared = file.numberOfTests();
    if (vectors != declared) {
      failures.add("read " + vectors + " vectors, the file declares " + declared);
    }

    int passed = 0;
    int judged = 0;
    for (Map.Entry<String, Tally> e : byResult.entrySet()) {
      String verb = e.getKey().equals("acceptable") ? "accepted" : "passed";
      System.out.printf("WycheproofRun: %s: %-10s %s %d/%d%n", name, e.getKey(), verb,
          e.getValue().passed, e.getValue().total);
      if (!e.getKey().equals("acceptable")) {
        passed += e.getValue().passed;
        judged += e.getValue().total;
      }
    }
    for (String a : acceptable) {
      System.out.println("WycheproofRun: " + name + ": acceptable " + a);
    }
    System.out.printf("WycheproofRun: %s: %d keys VSDSAPublic and valid X.509; valid+invalid "
            + "passed %d/%d; %d vectors in all%n",
        name, keys - countKeyFailures(failures), passed, judged, vectors);
    finish(name, failures);
  }

  private static void runEcdsaKeys(String name, WycheproofFile file) {
    List<String> failures = new ArrayList<>();
    int keys = 0;
    for (WycheproofFile.Group group : file.testGroups()) {
      byte[] key = group.publicKeyDer();
      ++keys;
      checkKey(failures, keys, key, VSAsymKeyFactory.KEY_UNKNOWN, false);
    }
    System.out.printf("WycheproofRun: %s: EC keys VSKeyUnknown and refused as DSA X.509: %d/%d%n",
        name, keys - countKeyFailures(failures), keys);
    finish(name, failures);
  }

  /** Both questions the natives answer about a public key, each against what it must say. */
  private static void checkKey(
      List<String> failures, int group, byte[] key, String type, boolean valid) {
    String given = VSAsymKeyFactory.getPublicKeyType(key);
    if (!type.equals(given)) {
      failures.add("key of group " + group + ": getPublicKeyType gave " + given);
    }
    if (VSDSAPublicKey.isValidX509Bytes(key) != valid) {
      failures.add("key of group " + group + ": isValidX509Bytes gave " + !valid);
    }
  }

  private static int countKeyFailures(List<String> failures) {
    return (int) failures.stream()
        .filter(f -> f.startsWith("key of group"))
        .map(f -> f.substring(0, f.indexOf(':')))
        .distinct()
        .count();
  }

  private static void finish(String name, List<String> failures) {
    if (failures.isEmpty()) {
      System.out.println("WycheproofRun: " + name + " clean");
      System.out.println("WycheproofRun: passed");
      return;
    }
    failures.stream().limit(30).forEach(f -> System.out.println("WycheproofRun: FAILED " + f));
    throw new AssertionError(name + ": " + failures.size() + " failures");
  }
}
