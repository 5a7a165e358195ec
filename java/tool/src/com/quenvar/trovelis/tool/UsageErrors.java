package com.quenvar.trovelis.tool;

import java.io.PrintWriter;
import java.util.Arrays;
import java.util.List;
import java.util.stream.Collectors;
import picocli.CommandLine;
import picocli.CommandLine.MissingParameterException;
import picocli.CommandLine.Model.ArgGroupSpec;
import picocli.CommandLine.Model.ArgSpec;
import picocli.CommandLine.Model.OptionSpec;
import picocli.CommandLine.Model.PositionalParamSpec;
import picocli.CommandLine.MutuallyExclusiveArgsException;
import picocli.CommandLine.OverwrittenOptionException;
import picocli.CommandLine.ParameterException;

/**
 * Usage errors in the tool's own words: the parser's findings, told in terms of the option or
 * argument that was wrong, and how to read the command's help. Every one exits 2.
 */
final class UsageErrors {
  private UsageErrors() {}

  static int report(ParameterException e, String[] args) {
    CommandLine cl = e.getCommandLine();
    PrintWriter err = cl.getErr();
    if (cl.getParent() == null) {
      err.println("veilsmith: " + topLevel(e));
      cl.usage(err);
    } else {
      String command = cl.getCommandName();
      err.println("veilsmith " + command + ": "
          + ToolFailure.usage(command, describe(e, Arrays.asList(args))).getMessage());
    }
    err.flush();
    return Main.EXIT_BAD_INPUT;
  }

  private static String topLevel(ParameterException e) {
    List<String> unmatched = e.getCommandLine().getUnmatchedArguments();
    if (unmatched.isEmpty()) {
      return e.getMessage();
    }
    String first = unmatched.get(0);
    return isOption(first) ? "unknown option " + optionName(first) : "unknown command " + first;
  }

  private static String describe(ParameterException e, List<String> args) {
    // The parser checks for missing options before it reports what it could not place, but an
    // unknown option is the better clue: it is often the misspelt missing one.
    List<String> unmatched = e.getCommandLine().getUnmatchedArguments();
    if (!unmatched.isEmpty()) {
      return unmatched(e.getCommandLine(), unmatched.get(0));
    }
    if (e instanceof OverwrittenOptionException) {
      return label(((OverwrittenOptionException) e).getOverwritten()) + " given twice";
    }
    if (e instanceof MutuallyExclusiveArgsException) {
      return exactlyOne(e.getCommandLine());
    }
    if (e instanceof MissingParameterException) {
      // The parser says the same for "--key" with no value and for no "--key" at all.
      List<ArgSpec> missing = ((MissingParameterException) e).getMissing();
      for (ArgSpec arg : missing) {
        String name = label(arg);
        if (arg instanceof OptionSpec && args.stream().anyMatch(a -> optionName(a).equals(name))) {
          return name + " needs a value";
        }
      }
      ArgSpec first = missing.get(0);
      if (first.group() != null) {
        return exactlyOne(e.getCommandLine());
      }
      if (first instanceof OptionSpec) {
        return label(first) + " is required";
      }
    }
    return e.getMessage();
  }

  private static String unmatched(CommandLine cl, String first) {
    if (isOption(first)) {
      return "unknown option " + optionName(first);
    }
    List<PositionalParamSpec> positional = cl.getCommandSpec().positionalParameters();
    if (positional.size() == 1 && positional.get(0).arity().max() == 1) {
      return "at most one " + positional.get(0).paramLabel().replace("|", " or ");
    }
    return "unexpected argument " + first;
  }

  /** The options of the command's one group of alternatives, of which exactly one is wanted. */
  private static String exactlyOne(CommandLine cl) {
    ArgGroupSpec group = cl.getCommandSpec().argGroups().get(0);
    return "give exactly one of "
        + group.options().stream()
              .map(o -> o.longestName() + " " + o.paramLabel())
              .collect(Collectors.joining(" and "));
  }

  private static String label(ArgSpec arg) {
    return arg instanceof OptionSpec ? ((OptionSpec) arg).longestName() : arg.paramLabel();
  }

  private static boolean isOption(String arg) {
    return arg.startsWith("-") && !arg.equals("-");
  }

  private static String optionName(String arg) {
    int eq = arg.indexOf('=');
    return eq > 0 ? arg.substring(0, eq) : arg;
  }
}
