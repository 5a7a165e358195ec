package com.quenvar.trovelis.tool;

import java.io.PrintWriter;
import java.util.concurrent.Callable;
import picocli.CommandLine;
import picocli.CommandLine.Command;
import picocli.CommandLine.HelpCommand;
import picocli.CommandLine.IVersionProvider;
import picocli.CommandLine.Model.CommandSpec;
import picocli.CommandLine.ParseResult;
import picocli.CommandLine.ScopeType;
import picocli.CommandLine.Spec;

/**
 * The veilsmith command-line tool: each command is one or two calls into the natives. What the
 * help texts say about every command (the standard options, the exit codes) is stated once here
 * and inherited by the subcommands.
 */
@Command(name = "veilsmith", scope = ScopeType.INHERIT, mixinStandardHelpOptions = true,
    versionProvider = Main.Version.class, synopsisHeading = "usage: ",
    commandListHeading = "%nCommands:%n",
    footer = {"",
        "Keys are read as DER or PEM. 'veilsmith COMMAND --help' describes each command."},
    exitCodeListHeading = "%nExit codes:%n",
    exitCodeList = {
        "0:success (verify: the signature holds; keytype: a known key type)",
        "1:a negative answer (verify: the signature does not hold; keytype: VSKeyUnknown;"
            + " demo: some native did not behave)",
        "2:bad input: usage error, unreadable file, rejected key, unreadable signature or hex"
            + " text; nothing is written then",
        "3:internal failure, e.g. the native library cannot be loaded"},
    subcommands = {Commands.Sign.class, Commands.Verify.class, Commands.KeyType.class,
        Commands.Hex.class, Commands.Unhex.class, Commands.DemoCommand.class, HelpCommand.class})
public final class Main implements Callable<Integer> {
  static final int EXIT_OK = 0;
  static final int EXIT_NEGATIVE = 1;
  static final int EXIT_BAD_INPUT = 2;
  static final int EXIT_INTERNAL = 3;

  @Spec private CommandSpec spec;

  public static void main(String[] args) {
    System.exit(run(args));
  }

  static int run(String[] args) {
    try {
      return commandLine().execute(args);
    } catch (UnsatisfiedLinkError | ExceptionInInitializerError | NoClassDefFoundError e) {
      System.err.println("veilsmith: cannot load the native library: " + e);
      return EXIT_INTERNAL;
    }
  }

  /** The command model with this tool's settings; also what the shell completion is made from. */
  static CommandLine commandLine() {
    CommandLine cl = new CommandLine(new Main());
    // The subcommands inherit the synopsis heading but write their own synopsis from their
    // options; only the tool as a whole has a fixed one.
    cl.getCommandSpec().usageMessage().customSynopsis("veilsmith COMMAND [OPTIONS]");
    // "@FILE" would otherwise be read as a file of arguments, and unhex takes any text.
    cl.setExpandAtFiles(false);
    cl.setParameterExceptionHandler(UsageErrors::report);
    cl.setExecutionExceptionHandler(Main::failed);
    return cl;
  }

  /** Without a command, the tool says how it is used, as an error. */
  @Override
  public Integer call() {
    spec.commandLine().usage(spec.commandLine().getErr());
    return EXIT_BAD_INPUT;
  }

  private static int failed(Exception e, CommandLine cl, ParseResult parsed) throws Exception {
    if (!(e instanceof ToolFailure)) {
      throw e;
    }
    PrintWriter err = cl.getErr();
    err.println("veilsmith " + cl.getCommandName() + ": " + e.getMessage());
    err.flush();
    return ((ToolFailure) e).exitCode;
  }

  /** The version recorded in the jar's manifest when it was built. */
  static final class Version implements IVersionProvider {
    @Override
    public String[] getVersion() {
      String version = Main.class.getPackage().getImplementationVersion();
      return new String[] {"veilsmith " + (version == null ? "(version unknown)" : version)};
    }
  }
}
