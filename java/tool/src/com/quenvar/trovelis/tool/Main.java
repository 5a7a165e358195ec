package com.quenvar.trovelis.tool;

import com.quenvar.trovelis.common.veilsmith.NativeLibrary;
import com.quenvar.trovelis.provider.VeilSmithProvider;
import java.io.OutputStreamWriter;
import java.io.PrintWriter;
import java.nio.charset.Charset;
import java.nio.file.InvalidPathException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Optional;
import java.util.concurrent.Callable;
import picocli.CommandLine;
import picocli.CommandLine.Command;
import picocli.CommandLine.ExecutionException;
import picocli.CommandLine.ExitCode;
import picocli.CommandLine.HelpCommand;
import picocli.CommandLine.IVersionProvider;
import picocli.CommandLine.Model.CommandSpec;
import picocli.CommandLine.Option;
import picocli.CommandLine.ParameterException;
import picocli.CommandLine.ParseResult;
import picocli.CommandLine.RunLast;
import picocli.CommandLine.ScopeType;
import picocli.CommandLine.Spec;
import picocli.CommandLine.TypeConversionException;

/**
 * The veilsmith command-line tool: each command is one or two calls into the natives. What the
 * help texts say about every command (the standard options, the exit codes) is stated once here
 * and inherited by the subcommands.
 */
@Command(name = "veilsmith", scope = ScopeType.INHERIT, mixinStandardHelpOptions = true,
    versionProvider = Main.Version.class, synopsisHeading = "Usage: ",
    commandListHeading = "%nCommands:%n",
    footer = {"",
        "Keys are read as DER or PEM. 'veilsmith COMMAND --help' describes each command."},
    exitCodeListHeading = "%nExit codes:%n",
    exitCodeList = {
        "0:success (verify: the signature holds; keytype: a known key type)",
        "1:a negative answer (verify: the signature does not hold; keytype: VSKeyUnknown;"
            + " demo: some native did not behave)",
        "2:bad input: usage error, unreadable file, input too large to read, rejected key,"
            + " unreadable signature or hex text, binary output to a terminal; nothing is"
            + " written then",
        "3:the output could not be written (stdout or --out), or an unexpected failure: the"
            + " native library did not load, memory ran out, an error in the natives or the"
            + " JDK; told in one line"},
    exitCodeOnExecutionException = Main.EXIT_INTERNAL,
    subcommands = {Commands.Sign.class, Commands.Verify.class, Commands.KeyType.class,
        Commands.Hex.class, Commands.Unhex.class, Commands.DemoCommand.class,
        com.quenvar.trovelis.tool.bench.BenchCommand.class, HelpCommand.class})
public final class Main implements Callable<Integer> {
  static final int EXIT_OK = ExitCode.OK;
  /** Not picocli's SOFTWARE, which shares the number: here 1 is an answer, never a failure. */
  static final int EXIT_NEGATIVE = 1;
  /** Picocli's code for a usage error stands for every input the tool refuses. */
  static final int EXIT_BAD_INPUT = ExitCode.USAGE;
  static final int EXIT_INTERNAL = 3;

  private static final String LIBRARY = System.mapLibraryName(NativeLibrary.NAME);

  @Spec private CommandSpec spec;

  // Without it, execute sets liblog's threshold to fatal before any native runs (LogPriority).
  @Option(names = "--verbose", scope = ScopeType.INHERIT,
      description = "Show the natives' Android log lines on stderr.")
  private boolean verbose;

  public static void main(String[] args) {
    System.exit(run(args));
  }

  static int run(String[] args) {
    int code;
    CommandLine cl;
    try {
      cl = commandLine();
      cl.setOut(new PrintWriter(new OutputStreamWriter(Io.STDOUT, Charset.defaultCharset())));
      code = cl.execute(args);
      cl.getOut().flush();
    } catch (RuntimeException | Error e) {
      // Only a failure outside any command gets here: building the command model or parsing.
      System.err.println("veilsmith: " + describe(e));
      return EXIT_INTERNAL;
    }
    // Help and version go through picocli's PrintWriter, which keeps a failure to itself; a
    // command's own output has ended it with its message already.
    if (Io.STDOUT.failure() != null && code != EXIT_INTERNAL) {
      System.err.println(
          "veilsmith: cannot write to stdout: " + Io.reason(Io.STDOUT.failure(), true));
      return EXIT_INTERNAL;
    }
    return code;
  }

  /** The command model with this tool's settings; also what the shell completion is made from. */
  static CommandLine commandLine() {
    CommandLine cl = new CommandLine(new Main());
    // The subcommands inherit the synopsis heading but write their own synopsis from their
    // options; only the tool as a whole has a fixed one.
    cl.getCommandSpec().usageMessage().customSynopsis("veilsmith COMMAND [OPTIONS]");
    // "@FILE" would otherwise be read as a file of arguments, and unhex takes any text.
    cl.setExpandAtFiles(false);
    cl.registerConverter(Path.class, Main::path);
    cl.setExitCodeExceptionMapper(Main::exitCode);
    cl.setParameterExceptionHandler(UsageErrors::report);
    cl.setExecutionExceptionHandler(Main::failed);
    cl.setExecutionStrategy(Main::execute);
    // The curves come from the provider, which keeps the list the library enforces.
    Curves.served().ifPresent(curves -> {
      CommandSpec sign = cl.getSubcommands().get("sign").getCommandSpec();
      List<String> description = new ArrayList<>(List.of(sign.usageMessage().description()));
      description.add("The key's curve is one of: " + curves + ".");
      sign.usageMessage().description(description.toArray(new String[0]));
    });
    return cl;
  }

  /** Without a command, a usage error in picocli's words. */
  @Override
  public Integer call() {
    throw new ParameterException(spec.commandLine(), "Missing required subcommand");
  }

  /** An empty value would be the current directory, and its message "is a directory". */
  private static Path path(String value) {
    if (value.isEmpty()) {
      throw new TypeConversionException("an empty value, not a file name");
    }
    try {
      return Path.of(value);
    } catch (InvalidPathException e) {
      throw new TypeConversionException("not a file name: " + e.getReason());
    }
  }

  /** Picocli asks this for every exception that ends a command, usage errors included. */
  static int exitCode(Throwable t) {
    if (t instanceof ToolFailure) {
      return ((ToolFailure) t).exitCode;
    }
    return t instanceof ParameterException ? EXIT_BAD_INPUT : EXIT_INTERNAL;
  }

  /**
   * Picocli's own way of running the command, with one addition: it hands only Exceptions to the
   * execution exception handler and lets an Error (an OutOfMemoryError, a native library that
   * does not link) end the program with a stack trace, so an Error goes there too.
   */
  private static int execute(ParseResult parsed) {
    if (runsNatives(parsed) && !verbose(parsed)) {
      LogPriority.onlyFatal();
    }
    try {
      return new RunLast().execute(parsed);
    } catch (Error e) {
      List<CommandLine> ran = parsed.asCommandLineList();
      throw new ExecutionException(ran.get(ran.size() - 1), e.toString(), e);
    }
  }

  /** Whether the command line asks for --verbose, on the tool or on its command. */
  private static boolean verbose(ParseResult parsed) {
    for (ParseResult p = parsed; p != null; p = p.subcommand()) {
      if (p.hasMatchedOption("--verbose")) {
        return true;
      }
    }
    return false;
  }

  /** Help and version load nothing, not even the tool's own library. */
  private static boolean runsNatives(ParseResult parsed) {
    for (ParseResult p = parsed; p != null; p = p.subcommand()) {
      if (p.isUsageHelpRequested() || p.isVersionHelpRequested()
          || p.commandSpec().userObject() instanceof HelpCommand) {
        return false;
      }
    }
    return true;
  }

  /** One line on stderr for whatever ended a command, and the exit code that goes with it. */
  private static int failed(Exception e, CommandLine cl, ParseResult parsed) {
    Throwable cause = e instanceof ExecutionException && e.getCause() != null ? e.getCause() : e;
    PrintWriter err = cl.getErr();
    err.println(cl.getCommandSpec().qualifiedName() + ": " + describe(cause));
    err.flush();
    return cl.getExitCodeExceptionMapper().getExitCode(cause);
  }

  private static String describe(Throwable t) {
    if (t instanceof ToolFailure) {
      return t.getMessage();
    }
    if (t instanceof UnsatisfiedLinkError && VeilSmithProvider.loadFailure().isPresent()) {
      return VeilSmithProvider.NAME + " is unavailable: "
          + unavailableReason().orElse(String.valueOf(t));
    }
    if (t instanceof OutOfMemoryError) {
      return "out of memory (" + (t.getMessage() == null ? "" : t.getMessage() + "; ")
          + "the Java heap is at most " + (Runtime.getRuntime().maxMemory() >> 20)
          + " MiB, -Xmx in VEILSMITH_JAVA_OPTS sets it)";
    }
    return "internal failure: " + t;
  }

  /**
   * Why the provider does not serve, in checkAvailable's words: a library that did not load, a
   * native that did not bind, or the self-test that failed.
   */
  private static Optional<String> unavailableReason() {
    try {
      VeilSmithProvider.checkAvailable();
      return Optional.empty();
    } catch (UnsatisfiedLinkError e) {
      String prefix = VeilSmithProvider.NAME + ": ";
      String message = String.valueOf(e.getMessage());
      return Optional.of(message.startsWith(prefix) ? message.substring(prefix.length()) : message);
    }
  }

  /** The version recorded in the jar's manifest when it was built, and where the natives are. */
  static final class Version implements IVersionProvider {
    @Override
    public String[] getVersion() {
      String version = Main.class.getPackage().getImplementationVersion();
      String natives = unavailableReason()
          .map(reason -> "unavailable: " + reason)
          .orElseGet(() -> VeilSmithProvider.nativeLibraryFile()
              .map(Path::toString)
              .orElse(LIBRARY + ", loaded from a file not known"));
      return new String[] {
          "veilsmith " + (version == null ? "(version unknown)" : version),
          "native library: " + natives};
    }
  }
}
