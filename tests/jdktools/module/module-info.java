/** A program on the module path that finds the provider as it finds the JDK's own. */
module com.quenvar.trovelis.jdktoolstest {
  requires com.quenvar.trovelis.veilsmith;

  uses java.security.Provider;
}
