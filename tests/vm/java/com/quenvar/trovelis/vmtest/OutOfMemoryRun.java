package com.quenvar.trovelis.vmtest;

import com.quenvar.trovelis.common.veilsmith.VSAsymKeyFactory;
import com.quenvar.trovelis.common.veilsmith.VSDSAPublicKey;
import com.quenvar.trovelis.common.veilsmith.VSECC;
import com.quenvar.trovelis.common.veilsmith.VSHex;
import java.io.IOException;
import java.nio.file.Path;
import java.security.GeneralSecurityException;
import java.security.KeyPairGenerator;
import java.security.spec.ECGenParameterSpec;
import java.util.function.Supplier;

/**
 * Allocation failures of the natives' results in a real VM with a small heap. Run with
 * -Xms48m -Xmx48m -XX:+UseG1GC -XX:G1HeapRegionSize=1m
 * -Xlog:exceptions=info:file=LOG::filecount=0, and LOG as the argument: the inputs below fit, the
 * results do not.
 *
 * <p>hex2bin of a 32 MiB text needs a 16 MiB byte[] beside the 32 MiB string; bin2hex of a 20 MiB
 * array needs a String of 40 Mi Latin-1 chars. Each way the VM's OutOfMemoryError must reach the
 * caller when the native returns, and the natives must go on working afterwards. Byte arrays and
 * Latin-1 strings take the same room on either word size, so the one heap size holds for both.
 *
 * <p>Small results are made to fail too, with the heap filled to the last few bytes first: the key
 * type names, an ECDSA signature and short hex results.
 *
 * <p>The VM's exception log shows each error raised inside the native's own frame; an error
 * raised in the code around the call would pass every other check here.
 */
public final class OutOfMemoryRun {
  private static final int MIB = 1 << 20;
  private static final int HEX_TEXT_CHARS = 32 * MIB;
  private static final int BIN_BYTES = 20 * MIB;
  private static final int ROUNDS = 3;

  private static ThrowSites throwSites;

  private OutOfMemoryRun() {}

  public static void main(String[] args) throws GeneralSecurityException, IOException {
    Check.that(args.length == 1, "usage: OutOfMemoryRun EXCEPTION_LOG");
    throwSites = new ThrowSites(Path.of(args[0]));
    // In 1 MiB regions an array of n MiB takes n + 1 of them, for its header.
    long heapRegions = Runtime.getRuntime().maxMemory() / MIB;
    long textRegions = HEX_TEXT_CHARS / MIB + 1;
    long bytesRegions = HEX_TEXT_CHARS / 2 / MIB + 1;
    Check.that(heapRegions >= textRegions && heapRegions < textRegions + bytesRegions,
        "a heap of " + heapRegions + " MiB must hold the largest input but not it and its result");
    KeyPairGenerator dsa = KeyPairGenerator.getInstance("DSA");
    dsa.initialize(2048);
    byte[] dsaPublic = dsa.generateKeyPair().getPublic().getEncoded();
    KeyPairGenerator ec = KeyPairGenerator.getInstance("EC");
    ec.initialize(new ECGenParameterSpec("secp256r1"));
    byte[] ecPrivate = ec.generateKeyPair().getPrivate().getEncoded();
    byte[] data = {1, 2, 3};
    // Made here: a string constant is resolved, and so allocated, when first used.
    String shortHex = "0102030405060708";
    checkSmallCalls("before");
    Check.equal(VSAsymKeyFactory.DSA_PUBLIC, VSAsymKeyFactory.getPublicKeyType(dsaPublic), "type");
    Check.equal(
        VSAsymKeyFactory.ECC_PRIVATE, VSAsymKeyFactory.getPrivateKeyType(ecPrivate), "type");
    Check.that(VSECC.ecdsaSignNative(data, ecPrivate) != null, "ecdsaSignNative before");

    smallResultDoesNotFit(VSAsymKeyFactory.class, "getPublicKeyType",
        () -> VSAsymKeyFactory.getPublicKeyType(dsaPublic));
    smallResultDoesNotFit(VSAsymKeyFactory.class, "getPrivateKeyType",
        () -> VSAsymKeyFactory.getPrivateKeyType(ecPrivate));
    smallResultDoesNotFit(
        VSECC.class, "ecdsaSignNative", () -> VSECC.ecdsaSignNative(data, ecPrivate));
    smallResultDoesNotFit(VSHex.class, "bin2hex", () -> VSHex.bin2hex(data));
    smallResultDoesNotFit(VSHex.class, "hex2bin", () -> VSHex.hex2bin(shortHex));
    Check.equal(VSAsymKeyFactory.DSA_PUBLIC, VSAsymKeyFactory.getPublicKeyType(dsaPublic), "type");
    Check.that(VSECC.ecdsaSignNative(data, ecPrivate) != null, "ecdsaSignNative afterwards");

    for (int round = 1; round <= ROUNDS; ++round) {
      hex2binResultDoesNotFit(round);
      checkSmallCalls("after hex2bin, round " + round);
      bin2hexResultDoesNotFit(round);
      checkSmallCalls("after bin2hex, round " + round);
    }
    checkMediumRoundTrip();
    System.out.println("OutOfMemoryRun: passed");
  }

  private static void hex2binResultDoesNotFit(int round) throws IOException {
    // repeat() builds the string in place: its one 32 MiB array is all the input costs.
    String text = "0123456789abcdef".repeat(HEX_TEXT_CHARS / 16);
    OutOfMemoryError thrown = null;
    byte[] result = null;
    try {
      result = VSHex.hex2bin(text);
    } catch (OutOfMemoryError e) {
      thrown = e;
    }
    Check.that(result == null, "hex2bin of " + text.length() + " chars returned a result");
    Check.that(
        thrown != null, "hex2bin of a text whose bytes cannot fit threw no OutOfMemoryError");
    checkFromNative(thrown, VSHex.class, "hex2bin", "hex2bin of " + text.length() + " chars");
    System.out.println("OutOfMemoryRun: round " + round + ": hex2bin of " + text.length() / MIB
        + " Mi chars threw " + thrown);
  }

  private static void bin2hexResultDoesNotFit(int round) throws IOException {
    byte[] bin = new byte[BIN_BYTES];
    for (int i = 0; i < bin.length; i += 4096) {
      bin[i] = (byte) i;
    }
    OutOfMemoryError thrown = null;
    String result = null;
    try {
      result = VSHex.bin2hex(bin);
    } catch (OutOfMemoryError e) {
      thrown = e;
    }
    Check.that(result == null, "bin2hex of " + bin.length + " bytes returned a result");
    Check.that(thrown != null, "bin2hex of bytes whose text cannot fit threw no OutOfMemoryError");
    checkFromNative(thrown, VSHex.class, "bin2hex", "bin2hex of " + bin.length + " bytes");
    System.out.println("OutOfMemoryRun: round " + round + ": bin2hex of " + bin.length / MIB
        + " MiB threw " + thrown);
  }

  /** One link of the filler; with compressed references it is the smallest object there is. */
  private static final class Link {
    final Link next;

    Link(Link next) {
      this.next = next;
    }
  }

  private static volatile Object ballast;

  // Fills the heap in chunks of a MiB, then of a KiB, then in single links, until nothing more
  // fits, calls the native, and lets the filler go before anything else is done.
  private static void smallResultDoesNotFit(Class<?> facade, String name, Supplier<Object> call)
      throws IOException {
    Object result = null;
    OutOfMemoryError thrown = null;
    int[] chunks = {1 << 20, 1 << 10, 0};
    Link filler = null;
    for (int size : chunks) {
      try {
        for (;;) {
          filler = new Link(filler);
          if (size > 0) {
            ballast = new Object[] {ballast, new byte[size]};
          }
        }
      } catch (OutOfMemoryError e) {
        // full at this grain; go on with the next, smaller one
      }
    }
    // Nothing between the last failed allocation and the native allocates: the lambda was made
    // by the caller, and the calls themselves need no heap.
    try {
      result = call.get();
    } catch (OutOfMemoryError e) {
      thrown = e;
    }
    filler = null;
    ballast = null;
    System.gc();
    Check.that(filler == null, "filler released");
    Check.that(result == null, name + " in a full heap returned a result");
    Check.that(thrown != null, name + " in a full heap threw no OutOfMemoryError");
    checkFromNative(thrown, facade, name, name + " in a full heap");
    System.out.println("OutOfMemoryRun: " + name + " in a full heap threw " + thrown);
    checkSmallCalls("after " + name + " in a full heap");
  }

  // The Java heap ran out, not the native heap nor the array size limit, and the allocation that
  // failed was the native's.
  private static void checkFromNative(
      OutOfMemoryError thrown, Class<?> facade, String name, String what) throws IOException {
    Check.equal("Java heap space", thrown.getMessage(), what + ": the error's message");
    throwSites.checkLastFrom(facade, name, what);
  }

  private static void checkSmallCalls(String when) {
    byte[] bytes = {0x00, 0x7f, (byte) 0x80, (byte) 0xff, 0x12};
    Check.equal("007f80ff12", VSHex.bin2hex(bytes), "bin2hex " + when);
    Check.equalBytes(bytes, VSHex.hex2bin("007F80fF12"), "hex2bin " + when);
    Check.equal("", VSHex.bin2hex(new byte[0]), "bin2hex of nothing " + when);
    Check.equal(0, VSHex.hex2bin("").length, "hex2bin of nothing " + when);
    Check.that(VSHex.hex2bin("0g") == null, "hex2bin of a non-hex text " + when);
    Check.that(!VSDSAPublicKey.isValidX509Bytes(new byte[0]), "isValidX509Bytes " + when);
  }

  // Once the big inputs are garbage, results of a few MiB fit again.
  private static void checkMediumRoundTrip() {
    System.gc();
    byte[] bin = new byte[4 * MIB];
    for (int i = 0; i < bin.length; ++i) {
      bin[i] = (byte) (i * 31 + 7);
    }
    String text = VSHex.bin2hex(bin);
    Check.that(text != null && text.length() == 2 * bin.length, "bin2hex of 4 MiB afterwards");
    Check.equalBytes(bin, VSHex.hex2bin(text), "hex2bin of 8 Mi chars afterwards");
  }
}
