package com.quenvar.trovelis.tool;

import com.quenvar.trovelis.common.veilsmith.VSAsymKeyFactory;
import com.quenvar.trovelis.common.veilsmith.VSDSA;
import com.quenvar.trovelis.common.veilsmith.VSDSAPublicKey;
import com.quenvar.trovelis.common.veilsmith.VSECC;
import com.quenvar.trovelis.common.veilsmith.VSECCPrivateKey;
import com.quenvar.trovelis.common.veilsmith.VSHex;
import com.quenvar.trovelis.provider.VeilSmithProvider;
import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.Path;
import java.util.List;
import java.util.concurrent.Callable;
import java.util.function.Predicate;
import picocli.CommandLine.ArgGroup;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;

/**
 * The tool's subcommands. File arguments are typed {@link Path} so that the shell completion
 * offers file names for them; "-" or an absent one means stdin (or stdout). Each command first
 * makes sure that the natives linked, so that without them it ends before reading anything.
 */
final class Commands {
  private Commands() {}

  private static String name(Path path) {
    return path == null ? null : path.toString();
  }

  private static byte[] line(String text) {
    return (text + "\n").getBytes(StandardCharsets.UTF_8);
  }

  /**
   * The key in {@code path}, if the natives' own check accepts it. Asked first, so that a wrong
   * key gets this message rather than the native's log line.
   */
  private static byte[] usableKey(Path path, KeyFiles.Kind kind, Predicate<byte[]> usable,
      String what) throws ToolFailure {
    byte[] der = KeyFiles.read(name(path), kind);
    if (!usable.test(der)) {
      String curve = kind == KeyFiles.Kind.PRIVATE ? Curves.unservedCurveOf(der) : null;
      throw ToolFailure.badInput(path + ": not " + what + " that can be used"
          + (curve == null ? "" : ": its curve " + curve + " is not one VeilSmith serves"
                  + Curves.served().map(list -> " (it serves " + list + ")").orElse("")));
    }
    return der;
  }

  @Command(name = "sign", sortOptions = false,
      description = {"ECDSA-sign a file or stdin with an EC private key (PKCS#8).",
          "The signature is DER, over SHA-256 of FILE, or of stdin without --in."})
  static final class Sign implements Callable<Integer> {
    @Option(names = "--key", paramLabel = "KEY", required = true,
        description = "EC private key, PKCS#8, DER or PEM (\"PRIVATE KEY\")")
    private Path key;

    @Option(names = "--in", paramLabel = "FILE",
        description = "the data to sign; '-' or absent: stdin")
    private Path in;

    @Option(names = "--out", paramLabel = "SIG",
        description = "where the signature goes; written whole or not at all;"
            + " '-' or absent: stdout (binary), which must not be a terminal")
    private Path out;

    @Override
    public Integer call() throws ToolFailure {
      if (name(out) == null || name(out).equals("-")) {
        // Asked first, so that it does not wait for stdin only to refuse.
        if (Io.stdoutIsTerminal()) {
          throw ToolFailure.badInput("will not write a binary signature to a terminal;"
              + " give --out SIG or send stdout to a file or a pipe");
        }
      }
      VeilSmithProvider.checkAvailable();
      byte[] der = usableKey(key, KeyFiles.Kind.PRIVATE, VSECCPrivateKey::isValidPKCS8Bytes,
          "an EC private key (PKCS#8)");
      byte[] data = Io.read(name(in), "input");
      byte[] signature = VSECC.ecdsaSignNative(data, der);
      if (signature == null) {
        // The key passed the natives' own check, so this is theirs, not the input's.
        throw new ToolFailure(Main.EXIT_INTERNAL, "signing failed");
      }
      Io.write(name(out), signature, "signature");
      return Main.EXIT_OK;
    }
  }

  @Command(name = "verify", sortOptions = false,
      description = {"Verify a DSA signature with a DSA public key (X.509).",
          "Verifies a DSA signature (DER, over SHA-256) of FILE, or of stdin without --in, and"
              + " prints the verdict."})
  static final class Verify implements Callable<Integer> {
    @Option(names = "--key", paramLabel = "KEY", required = true,
        description = "DSA public key, X.509, DER or PEM (\"PUBLIC KEY\")")
    private Path key;

    @Option(names = "--sig", paramLabel = "SIG", required = true,
        description = "the signature, DER")
    private Path sig;

    @Option(names = "--in", paramLabel = "FILE",
        description = "the signed data; '-' or absent: stdin")
    private Path in;

    @Override
    public Integer call() throws ToolFailure {
      VeilSmithProvider.checkAvailable();
      byte[] der = usableKey(key, KeyFiles.Kind.PUBLIC, VSDSAPublicKey::isValidX509Bytes,
          "a DSA public key (X.509)");
      byte[] signature = Io.read(name(sig), "signature");
      byte[] data = Io.read(name(in), "input");
      boolean[] holds = {false};
      if (!VSDSA.dsaVerifyNative(data, signature, der, holds)) {
        throw ToolFailure.badInput(sig + ": not a readable DSA signature (DER)");
      }
      String verdict =
          holds[0] ? "Verified OK" : "Verification FAILED: the signature does not hold";
      Io.write(null, line(verdict), "the verdict");
      return holds[0] ? Main.EXIT_OK : Main.EXIT_NEGATIVE;
    }
  }

  @Command(name = "keytype", sortOptions = false,
      description = {"Print the type name of a public or private key.",
          "Prints the type name of a key: VSDSAPublic for a DSA public key (X.509),"
              + " VSECCPrivate for an EC private key (PKCS#8), VSKeyUnknown for anything"
              + " else.",
          "Keys are DER or PEM."})
  static final class KeyType implements Callable<Integer> {
    @ArgGroup(exclusive = true, multiplicity = "1")
    private Which which;

    static final class Which {
      @Option(names = "--public", paramLabel = "FILE", description = "a public key")
      private Path pub;

      @Option(names = "--private", paramLabel = "FILE", description = "a private key")
      private Path priv;
    }

    @Override
    public Integer call() throws ToolFailure {
      VeilSmithProvider.checkAvailable();
      String type;
      if (which.pub != null) {
        type = VSAsymKeyFactory.getPublicKeyType(
            KeyFiles.read(name(which.pub), KeyFiles.Kind.PUBLIC));
      } else {
        type = VSAsymKeyFactory.getPrivateKeyType(
            KeyFiles.read(name(which.priv), KeyFiles.Kind.PRIVATE));
      }
      if (type == null) {
        throw new ToolFailure(Main.EXIT_INTERNAL, "the key type query gave no answer");
      }
      Io.write(null, line(type), "the key type");
      return type.equals(VSAsymKeyFactory.KEY_UNKNOWN) ? Main.EXIT_NEGATIVE : Main.EXIT_OK;
    }
  }

  @Command(name = "hex",
      description = {"Print bytes as hexadecimal text.",
          "Prints the bytes of FILE (stdin if absent or '-') as lower-case hex, one line."})
  static final class Hex implements Callable<Integer> {
    // A list of at most one: picocli 4.6 gives a single optional positional an empty value when
    // its word looks like an option, even after "--"; a list takes the word as it is.
    @Parameters(index = "0", arity = "0..1", paramLabel = "FILE", description = "the bytes")
    private List<Path> file = List.of();

    @Override
    public Integer call() throws ToolFailure {
      VeilSmithProvider.checkAvailable();
      String text = VSHex.bin2hex(Io.read(file.isEmpty() ? null : name(file.get(0)), "input"));
      if (text == null) {
        throw new ToolFailure(Main.EXIT_INTERNAL, "hex conversion gave no answer");
      }
      Io.write(null, line(text), "hex text");
      return Main.EXIT_OK;
    }
  }

  @Command(name = "unhex",
      description = {"Turn hexadecimal text back into bytes.",
          "Writes the bytes that hex text stands for to stdout, which must not be a terminal."
              + " The argument is read as a"
              + " file when a file of that name exists, else taken as the text itself; without"
              + " one (or with '-') the text comes from stdin. Digits of either case; blanks and"
              + " line ends around the text are dropped, none are allowed inside it."})
  static final class Unhex implements Callable<Integer> {
    // A list of at most one, as hex's FILE.
    @Parameters(index = "0", arity = "0..1", paramLabel = "TEXT|FILE",
        description = "hex text, or a file of it")
    private List<String> args = List.of();

    @Override
    public Integer call() throws ToolFailure {
      // Asked first, as sign asks, so that it does not wait for stdin only to refuse.
      if (Io.stdoutIsTerminal()) {
        throw ToolFailure.badInput(
            "will not write binary bytes to a terminal; send stdout to a file or a pipe");
      }
      VeilSmithProvider.checkAvailable();
      String arg = args.isEmpty() ? null : args.get(0);
      String text;
      if (arg == null || arg.equals("-") || isFile(arg)) {
        text = new String(Io.read(arg, "hex text"), StandardCharsets.UTF_8);
      } else {
        text = arg;
      }
      byte[] bytes = VSHex.hex2bin(text.strip());
      if (bytes == null) {
        throw ToolFailure.badInput("not hex text: an even number of digits 0-9, a-f, A-F");
      }
      Io.write(null, bytes, "bytes");
      return Main.EXIT_OK;
    }

    private static boolean isFile(String arg) {
      try {
        return Files.isRegularFile(Path.of(arg));
      } catch (InvalidPathException e) {
        return false;
      }
    }
  }

  @Command(name = "demo",
      description = {"Make keys with the JDK and run every native once.",
          "Makes a DSA 2048 and an EC P-256 key pair with the JDK, calls each native of the"
              + " facade, and prints what each did. Exit 0 when all behaved, else 1."})
  static final class DemoCommand implements Callable<Integer> {
    @Override
    public Integer call() throws ToolFailure {
      VeilSmithProvider.checkAvailable();
      ByteArrayOutputStream table = new ByteArrayOutputStream();
      boolean behaved = Demo.run(new PrintStream(table, true, StandardCharsets.UTF_8));
      Io.write(null, table.toByteArray(), "the demo's table");
      return behaved ? Main.EXIT_OK : Main.EXIT_NEGATIVE;
    }
  }
}
