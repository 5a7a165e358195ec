package com.quenvar.trovelis.tool;

import java.io.PrintWriter;
import java.io.StringWriter;
import java.util.ArrayList;
import java.util.Collection;
import java.util.List;
import java.util.stream.Collectors;
import picocli.CommandLine;
import picocli.CommandLine.Model.CommandSpec;
import picocli.CommandLine.Model.OptionSpec;
import picocli.CommandLine.ParameterException;
import picocli.CommandLine.UnmatchedArgumentException;

/**
 * A usage error as one line after the command it belongs to, in picocli's words with its "Did
 * you mean" where it has one, then one line that points at the command's help.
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
    err.println(command + ": " + shown.getMessage() + suggestion(shown));
    err.println("See '" + command + " --help'.");
    err.flush();
    return cl.getExitCodeExceptionMapper().getExitCode(shown);
  }

  /**
   * Picocli's suggestion for the first argument it could not place, as a sentence to append.
   * Picocli offers none when more than one word is left over ("sgin --key K"), so it is asked
   * about the first word alone, which is the mistyped command or option; where it still has
   * none (its measures miss two letters swapped), a name one typing slip away is offered in its
   * words.
   */
  private static String suggestion(ParameterException shown) {
    if (!(shown instanceof UnmatchedArgumentException)) {
      return "";
    }
    List<String> unmatched = ((UnmatchedArgumentException) shown).getUnmatched();
    if (unmatched.isEmpty()) {
      return "";
    }
    CommandLine cl = shown.getCommandLine();
    String word = unmatched.get(0);
    StringWriter text = new StringWriter();
    UnmatchedArgumentException first = new UnmatchedArgumentException(cl, List.of(word));
    if (first.printSuggestions(new PrintWriter(text, true))) {
      return ". " + text.toString().strip();
    }
    CommandSpec spec = cl.getCommandSpec();
    boolean option = word.startsWith("-");
    String typed = option ? word.split("=", 2)[0] : word;
    Collection<String> names = option ? optionNames(spec) : spec.subcommands().keySet();
    List<String> near = names.stream().filter(name -> oneSlipApart(typed, name)).sorted()
        .collect(Collectors.toList());
    if (near.isEmpty()) {
      return "";
    }
    return option ? ". Possible solutions: " + String.join(", ", near)
                  : ". Did you mean: " + String.join(" or ", near) + "?";
  }

  private static Collection<String> optionNames(CommandSpec spec) {
    List<String> names = new ArrayList<>();
    for (OptionSpec option : spec.options()) {
      if (!option.hidden()) {
        names.addAll(List.of(option.names()));
      }
    }
    return names;
  }

  /** One letter wrong, missing or extra, or two neighbours swapped. */
  static boolean oneSlipApart(String a, String b) {
    if (a.equals(b) || Math.abs(a.length() - b.length()) > 1) {
      return false;
    }
    int start = 0;
    while (start < a.length() && start < b.length() && a.charAt(start) == b.charAt(start)) {
      start++;
    }
    int endA = a.length();
    int endB = b.length();
    while (endA > start && endB > start && a.charAt(endA - 1) == b.charAt(endB - 1)) {
      endA--;
      endB--;
    }
    int differA = endA - start;
    int differB = endB - start;
    if (differA <= 1 && differB <= 1) {
      return true;
    }
    return differA == 2 && differB == 2 && a.charAt(start) == b.charAt(start + 1)
        && a.charAt(start + 1) == b.charAt(start);
  }
}
