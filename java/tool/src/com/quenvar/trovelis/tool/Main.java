package com.quenvar.trovelis.tool;

import com.quenvar.trovelis.common.veilsmith.VSAsymKeyFactory;
import com.quenvar.trovelis.common.veilsmith.VSDSA;
import com.quenvar.trovelis.common.veilsmith.VSDSAPublicKey;
import com.quenvar.trovelis.common.veilsmith.VSECC;
import com.quenvar.trovelis.common.veilsmith.VSECCPrivateKey;
import com.quenvar.trovelis.common.veilsmith.VSHex;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Map;
import java.util.Set;

/** The veilsmith command-line tool: each command is one or two calls into the natives. */
public final class Main {
  static final int EXIT_OK = 0;
  static final int EXIT_NEGATIVE = 1;
  static final int EXIT_BAD_INPUT = 2;
  static final int EXIT_INTERNAL = 3;

  private static final String EXIT_CODES = "Exit codes:\n"
      + "  0  success (verify: the signature holds; keytype: a known key type)\n"
      + "  1  a negative answer (verify: the signature does not hold; keytype: VSKeyUnknown;\n"
      + "     demo: some native did not behave)\n"
      + "  2  bad input: usage error, unreadable file, rejected key, unreadable signature\n"
      + "     or hex text; nothing is written then\n"
      + "  3  internal failure, e.g. the native library cannot be loaded\n";

  private static final String TOOL_HELP = "usage: veilsmith COMMAND [OPTIONS]\n"
      + "\n"
      + "Commands:\n"
      + "  sign     ECDSA-sign a file or stdin with an EC private key (PKCS#8)\n"
      + "  verify   verify a DSA signature with a DSA public key (X.509)\n"
      + "  keytype  print the type name of a public or private key\n"
      + "  hex      print bytes as hexadecimal text\n"
      + "  unhex    turn hexadecimal text back into bytes\n"
      + "  demo     make keys with the JDK and run every native once\n"
      + "\n"
      + "Keys are read as DER or PEM. 'veilsmith COMMAND --help' describes each command.\n"
      + "\n" + EXIT_CODES;

  private static final Map<String, String> HELP = Map.of("sign",
      "usage: veilsmith sign --key KEY [--in FILE] [--out SIG]\n"
          + "\n"
          + "ECDSA signature (DER) over SHA-256 of FILE, or of stdin without --in.\n"
          + "  --key KEY   EC private key, PKCS#8, DER or PEM (\"PRIVATE KEY\")\n"
          + "  --in FILE   the data to sign; '-' or absent: stdin\n"
          + "  --out SIG   where the signature goes; written whole or not at all;\n"
          + "              '-' or absent: stdout (binary)\n"
          + "\n" + EXIT_CODES,
      "verify",
      "usage: veilsmith verify --key KEY --sig SIG [--in FILE]\n"
          + "\n"
          + "Verifies a DSA signature (DER, over SHA-256) of FILE, or of stdin without --in,\n"
          + "and prints the verdict.\n"
          + "  --key KEY   DSA public key, X.509, DER or PEM (\"PUBLIC KEY\")\n"
          + "  --sig SIG   the signature, DER\n"
          + "  --in FILE   the signed data; '-' or absent: stdin\n"
          + "\n" + EXIT_CODES,
      "keytype",
      "usage: veilsmith keytype --public FILE | --private FILE\n"
          + "\n"
          + "Prints the type name of a key: VSDSAPublic for a DSA public key (X.509),\n"
          + "VSECCPrivate for an EC private key (PKCS#8), VSKeyUnknown for anything else.\n"
          + "Keys are DER or PEM.\n"
          + "\n" + EXIT_CODES,
      "hex",
      "usage: veilsmith hex [FILE]\n"
          + "\n"
          + "Prints the bytes of FILE (stdin if absent or '-') as lower-case hex, one line.\n"
          + "\n" + EXIT_CODES,
      "unhex",
      "usage: veilsmith unhex [TEXT | FILE]\n"
          + "\n"
          + "Writes the bytes that hex text stands for to stdout. The argument is read as a\n"
          + "file when a file of that name exists, else taken as the text itself; without\n"
          + "one (or with '-') the text comes from stdin. Digits of either case; blanks and\n"
          + "line ends around the text are dropped, none are allowed inside it.\n"
          + "\n" + EXIT_CODES,
      "demo",
      "usage: veilsmith demo\n"
          + "\n"
          + "Makes a DSA 2048 and an EC P-256 key pair with the JDK, calls each of the eight\n"
          + "natives, and prints what each did. Exit 0 when all behaved, else 1.\n"
          + "\n" + EXIT_CODES);

  private Main() {}

  public static void main(String[] args) {
    System.exit(run(args));
  }

  static int run(String[] args) {
    if (args.length == 0) {
      System.err.print(TOOL_HELP);
      return EXIT_BAD_INPUT;
    }
    String command = args[0];
    if (command.equals("--help") || command.equals("-h") || command.equals("help")) {
      if (args.length > 1 && HELP.containsKey(args[1])) {
        System.out.print(HELP.get(args[1]));
      } else {
        System.out.print(TOOL_HELP);
      }
      return EXIT_OK;
    }
    if (!HELP.containsKey(command)) {
      System.err.println("veilsmith: unknown command " + command);
      System.err.print(TOOL_HELP);
      return EXIT_BAD_INPUT;
    }
    try {
      Options o = Options.parse(command, args, 1, valuedOptions(command));
      if (o.help()) {
        System.out.print(HELP.get(command));
        return EXIT_OK;
      }
      switch (command) {
        case "sign":
          return sign(o);
        case "verify":
          return verify(o);
        case "keytype":
          return keytype(o);
        case "hex":
          return hex(o);
        case "unhex":
          return unhex(o);
        default:
          o.noPositional(command);
          return Demo.run(System.out) ? EXIT_OK : EXIT_NEGATIVE;
      }
    } catch (ToolFailure f) {
      System.err.println("veilsmith " + command + ": " + f.getMessage());
      return f.exitCode;
    } catch (UnsatisfiedLinkError | ExceptionInInitializerError | NoClassDefFoundError e) {
      System.err.println("veilsmith: cannot load the native library: " + e);
      return EXIT_INTERNAL;
    }
  }

  private static Set<String> valuedOptions(String command) {
    switch (command) {
      case "sign":
        return Set.of("--key", "--in", "--out");
      case "verify":
        return Set.of("--key", "--sig", "--in");
      case "keytype":
        return Set.of("--public", "--private");
      default:
        return Set.of();
    }
  }

  private static int sign(Options o) throws ToolFailure {
    o.noPositional("sign");
    String keyPath = o.require("sign", "--key");
    byte[] key = KeyFiles.read(keyPath, KeyFiles.Kind.PRIVATE);
    // Asked first, so that a wrong key gets this message rather than the native's log line.
    if (!VSECCPrivateKey.isValidPKCS8Bytes(key)) {
      throw ToolFailure.badInput(keyPath + ": not an EC private key (PKCS#8) that can be used");
    }
    byte[] data = Io.read(o.get("--in"), "input");
    byte[] signature = VSECC.ecdsaSignNative(data, key);
    if (signature == null) {
      throw ToolFailure.badInput("signing failed");
    }
    Io.write(o.get("--out"), signature, "signature");
    return EXIT_OK;
  }

  private static int verify(Options o) throws ToolFailure {
    o.noPositional("verify");
    String keyPath = o.require("verify", "--key");
    String sigPath = o.require("verify", "--sig");
    byte[] key = KeyFiles.read(keyPath, KeyFiles.Kind.PUBLIC);
    if (!VSDSAPublicKey.isValidX509Bytes(key)) {
      throw ToolFailure.badInput(keyPath + ": not a DSA public key (X.509) that can be used");
    }
    byte[] signature = Io.read(sigPath, "signature");
    byte[] data = Io.read(o.get("--in"), "input");
    boolean[] holds = {false};
    if (!VSDSA.dsaVerifyNative(data, signature, key, holds)) {
      throw ToolFailure.badInput(sigPath + ": not a readable DSA signature (DER)");
    }
    if (holds[0]) {
      System.out.println("Verified OK");
      return EXIT_OK;
    }
    System.out.println("Verification FAILED: the signature does not hold");
    return EXIT_NEGATIVE;
  }

  private static int keytype(Options o) throws ToolFailure {
    o.noPositional("keytype");
    String pub = o.get("--public");
    String priv = o.get("--private");
    if ((pub == null) == (priv == null)) {
      throw Options.usage("keytype", "give exactly one of --public FILE and --private FILE");
    }
    String name;
    if (pub != null) {
      name = VSAsymKeyFactory.getPublicKeyType(KeyFiles.read(pub, KeyFiles.Kind.PUBLIC));
    } else {
      name = VSAsymKeyFactory.getPrivateKeyType(KeyFiles.read(priv, KeyFiles.Kind.PRIVATE));
    }
    if (name == null) {
      throw new ToolFailure(EXIT_INTERNAL, "the key type query gave no answer");
    }
    System.out.println(name);
    return name.equals(VSAsymKeyFactory.KEY_UNKNOWN) ? EXIT_NEGATIVE : EXIT_OK;
  }

  private static int hex(Options o) throws ToolFailure {
    if (o.positional().size() > 1) {
      throw Options.usage("hex", "at most one FILE");
    }
    String path = o.positional().isEmpty() ? null : o.positional().get(0);
    String text = VSHex.bin2hex(Io.read(path, "input"));
    if (text == null) {
      throw new ToolFailure(EXIT_INTERNAL, "hex conversion gave no answer");
    }
    Io.write(null, (text + "\n").getBytes(StandardCharsets.US_ASCII), "hex text");
    return EXIT_OK;
  }

  private static int unhex(Options o) throws ToolFailure {
    if (o.positional().size() > 1) {
      throw Options.usage("unhex", "at most one TEXT or FILE");
    }
    String arg = o.positional().isEmpty() ? null : o.positional().get(0);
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
    return EXIT_OK;
  }

  private static boolean isFile(String arg) {
    try {
      return Files.isRegularFile(Path.of(arg));
    } catch (java.nio.file.InvalidPathException e) {
      return false;
    }
  }
}
