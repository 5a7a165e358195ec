package com.quenvar.trovelis.tool;

/** Ends a command with an exit code and a message for stderr. */
public final class ToolFailure extends Exception {
  private static final long serialVersionUID = 1L;

  final int exitCode;

  ToolFailure(int exitCode, String message) {
    super(message);
    this.exitCode = exitCode;
  }

  static ToolFailure badInput(String message) {
    return new ToolFailure(Main.EXIT_BAD_INPUT, message);
  }
}
