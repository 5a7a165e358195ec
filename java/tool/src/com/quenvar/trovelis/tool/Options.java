package com.quenvar.trovelis.tool;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;

/**
 * The arguments of one command: options that take a value ("--key FILE"), and positional
 * arguments. "--name=value" is taken as well; "--" ends the options.
 */
final class Options {
  private final Map<String, String> values = new HashMap<>();
  private final List<String> positional = new ArrayList<>();
  private boolean help;

  private Options() {}

  static Options parse(String command, String[] args, int from, Set<String> valued)
      throws ToolFailure {
    Options o = new Options();
    boolean optionsOver = false;
    for (int i = from; i < args.length; i++) {
      String a = args[i];
      if (optionsOver || !a.startsWith("--") || a.equals("-")) {
        o.positional.add(a);
        continue;
      }
      if (a.equals("--")) {
        optionsOver = true;
        continue;
      }
      if (a.equals("--help") || a.equals("-h")) {
        o.help = true;
        continue;
      }
      String name = a;
      String value = null;
      int eq = a.indexOf('=');
      if (eq > 0) {
        name = a.substring(0, eq);
        value = a.substring(eq + 1);
      }
      if (!valued.contains(name)) {
        throw usage(command, "unknown option " + name);
      }
      if (value == null) {
        if (i + 1 >= args.length) {
          throw usage(command, name + " needs a value");
        }
        value = args[++i];
      }
      if (o.values.put(name, value) != null) {
        throw usage(command, name + " given twice");
      }
    }
    return o;
  }

  static ToolFailure usage(String command, String message) {
    return ToolFailure.badInput(
        command + ": " + message + " (see: veilsmith " + command + " --help)");
  }

  boolean help() {
    return help;
  }

  String get(String name) {
    return values.get(name);
  }

  String require(String command, String name) throws ToolFailure {
    String v = values.get(name);
    if (v == null) {
      throw usage(command, name + " is required");
    }
    return v;
  }

  List<String> positional() {
    return positional;
  }

  void noPositional(String command) throws ToolFailure {
    if (!positional.isEmpty()) {
      throw usage(command, "unexpected argument " + positional.get(0));
    }
  }
}
