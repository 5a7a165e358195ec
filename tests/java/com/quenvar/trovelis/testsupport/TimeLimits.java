package com.quenvar.trovelis.testsupport;

/**
 * How far a run stretches the time limits inside a test: by the factor that an emulated run sets
 * ({@code VEILSMITH_TIMEOUT_FACTOR}) and by how much busier than its cores the machine was when
 * ctest started ({@code VEILSMITH_LOAD_FACTOR}). Each is 1 when unset, and a value that is not a
 * whole number of at least 1 counts as 1, so that a typo never shortens a limit.
 */
public final class TimeLimits {
  public static final long FACTOR = factor("VEILSMITH_TIMEOUT_FACTOR") * factor("VEILSMITH_LOAD_FACTOR");

  private TimeLimits() {}

  private static long factor(String name) {
    try {
      long value = Long.parseLong(System.getenv().getOrDefault(name, "1"));
      return value >= 1 && value <= 1000 ? value : 1;
    } catch (NumberFormatException e) {
      return 1;
    }
  }
}
