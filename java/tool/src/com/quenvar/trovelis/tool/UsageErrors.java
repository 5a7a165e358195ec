package com.quenvar.trovelis.tool;

import java.io.PrintWriter;
import java.util.List;
import picocli.CommandLine;
import picocli.CommandLine.ParameterException;
import picocli.CommandLine.UnmatchedArgumentException;

/**
 * Usage errors as picocli words them, each on one line after the command it belongs to, with
 * picocli's suggestions for a mistyped command or option.
 */
final class UsageErrors {
  private UsageErrors() {}

  static int report(ParameterException e, String[] args) {
    CommandLine cl = e.getCommandLine();
    // Picocli checks for missing options before it reports what it could not place, but an
    // unknown option is the better clue: it is often the misspelt missing one, and only it
    // comes with suggestions.
    List<String> unmatched = cl.getUnmatchedArguments();
    ParameterException shown = e instanceof UnmatchedArgumentException || unmatched.isEmpty()
        ? e
        : new UnmatchedArgumentException(cl, unmatched);
    PrintWriter err = cl.getErr();
    String command = cl.getCommandSpec().qualifiedName();
    err.println(command + ": " + shown.getMessage());
    if (!UnmatchedArgumentException.printSuggestions(shown, err)) {
      if (cl.getParent() == null) {
        cl.usage(err);
      } else {
        err.println("See '" + command + " --help'.");
      }
    }
    err.flush();
    return cl.getExitCodeExceptionMapper().getExitCode(shown);
  }
}
