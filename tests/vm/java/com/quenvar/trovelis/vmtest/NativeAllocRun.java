package com.quenvar.trovelis.vmtest;

import com.quenvar.trovelis.common.veilsmith.VSHex;
import com.quenvar.trovelis.testlists.Lists;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.function.Predicate;

/**
 * Inputs too large for the native side, each in a child VM of the same 32-bit JDK with an 1800
 * MiB heap, which leaves the natives about 1.9 GiB of address space, 1.38 GiB of it in one piece.
 *
 * <p>{@code text}: bin2hex of 700 MiB. The native copy fits; the 1400 MiB hex text cannot (less
 * than that is left once the copy is made). The library refuses it, and the native answers null
 * with no exception pending; the VM goes on and the natives answer again.
 *
 * <p>{@code copy}: hex2bin of a text of 1500 Mi digits. The Latin-1 string fits the heap; the
 * native copy of its bytes fits no piece of the address space, and the process ends through the
 * fatal path: the kernel-log line, then the Android log's fatal line, both naming the cause, then
 * SIGABRT. Never "terminate called", the standard library's end for an allocation that failed.
 *
 * <p>Run with the case's name; the program starts the child itself and checks what it did.
 */
public final class NativeAllocRun {
  private static final int MIB = 1 << 20;
  private static final int BIN_BYTES = 700 * MIB;
  private static final int HEX_DIGITS = 1500 * MIB;
  private static final String CHILD_HEAP = "-Xmx1800m";
  private static final int SIGABRT_STATUS = 128 + 6;

  private NativeAllocRun() {}

  public static void main(String[] args) throws IOException, InterruptedException {
    Check.that(args.length >= 1, "usage: NativeAllocRun text|copy [child]");
    if (args.length == 2 && args[1].equals("child")) {
      child(args[0]);
      return;
    }
    Check.equal("32", System.getProperty("sun.arch.data.model"), "the VM's word size");
    Child run = Child.start(args[0]);
    System.out.print(run.output);
    Check.that(!run.output.contains("terminate called"), "the standard library ended the VM");
    Check.that(
        !run.output.contains("WARNING in native method"), "-Xcheck:jni reported a misuse of JNI");
    switch (args[0]) {
      case "text":
        Check.equal(0, run.status, "the child's exit status");
        Check.that(run.output.contains("NativeAllocRun child: done"), "the child did not finish");
        break;
      case "copy":
        // The fatal line of tests/expected_log_lines.tsv, on both logs.
        Lists.LogLine outOfMemory = Lists.line("any", "outOfMemory");
        String klogLine = "<3>xassert::die: " + outOfMemory.text() + ". ";
        String fatalStart = outOfMemory.tag() + " " + outOfMemory.priority() + " ";
        String fatalEnd = " " + outOfMemory.text();
        Check.equal(SIGABRT_STATUS, run.status, "the child's exit status");
        Check.that(run.output.contains("NativeAllocRun child: calling"), "the child never called");
        Check.that(!run.output.contains("NativeAllocRun child: returned"), "hex2bin returned");
        int klog = run.lineIndex(l -> l.equals(klogLine));
        int fatal = run.lineIndex(l -> l.startsWith(fatalStart) && l.endsWith(fatalEnd));
        Check.that(klog >= 0, "no kernel-log line: " + klogLine);
        Check.that(fatal >= 0, "no fatal line of the Android log naming the cause");
        Check.that(klog < fatal, "the fatal line came before the kernel-log line");
        break;
      default:
        throw new AssertionError("no such case: " + args[0]);
    }
    System.out.println("NativeAllocRun: passed");
  }

  private static void child(String which) {
    if (which.equals("text")) {
      byte[] bin = new byte[BIN_BYTES];
      for (int i = 0; i < bin.length; i += 4096) {
        bin[i] = (byte) i;
      }
      String text = VSHex.bin2hex(bin);
      Check.that(text == null, "bin2hex of " + bin.length + " bytes gave a text");
      System.out.println("NativeAllocRun child: bin2hex of 700 MiB gave null");
      // The VM and the natives go on: no exception was left pending, nothing is half done.
      Check.equal("00ff10", VSHex.bin2hex(new byte[] {0, -1, 16}), "bin2hex afterwards");
      Check.equalBytes(new byte[] {0, -1, 16}, VSHex.hex2bin("00FF10"), "hex2bin afterwards");
    } else {
      String digits = "0".repeat(HEX_DIGITS);
      System.out.println("NativeAllocRun child: calling hex2bin of 1500 Mi digits");
      System.out.flush();
      byte[] bin = VSHex.hex2bin(digits);
      System.out.println("NativeAllocRun child: returned " + (bin == null ? "null" : bin.length));
    }
    System.out.println("NativeAllocRun child: done");
  }

  /** A child VM's exit status and everything it wrote, stdout and stderr in one. */
  private static final class Child {
    final int status;
    final String output;
    final List<String> lines;

    private Child(int status, String output) {
      this.status = status;
      this.output = output;
      this.lines = output.lines().toList();
    }

    static Child start(String which) throws IOException, InterruptedException {
      Path java = Paths.get(System.getProperty("java.home"), "bin", "java");
      List<String> command = new ArrayList<>();
      // No core file for the abort that the copy case expects.
      command.addAll(List.of("sh", "-c", "ulimit -c 0 && exec \"$0\" \"$@\"", java.toString()));
      command.addAll(
          List.of(
              "-Xcheck:jni",
              CHILD_HEAP,
              // The digits are a Latin-1 string, one byte each: HotSpot for 32-bit arm would
              // keep them in UTF-16, twice the heap, unless asked.
              "-XX:+CompactStrings",
              "-Djava.library.path=" + System.getProperty("java.library.path"),
              "-cp",
              System.getProperty("java.class.path"),
              NativeAllocRun.class.getName(),
              which,
              "child"));
      Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
      String output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
      return new Child(process.waitFor(), output);
    }

    int lineIndex(Predicate<String> matches) {
      for (int i = 0; i < lines.size(); ++i) {
        if (matches.test(lines.get(i))) {
          return i;
        }
      }
      return -1;
    }
  }
}
