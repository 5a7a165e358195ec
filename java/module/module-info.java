/**
 * The facade that declares the natives of libveilsmith_jni and the JCA provider "VeilSmith" on
 * them and on its own natives in libveilsmith_provider_jni; both libraries come from {@code
 * java.library.path}. On the module path the provider is found as the JDK's own are: by {@code
 * ServiceLoader}, by a {@code security.provider.N=VeilSmith} entry, and in a {@code jlink} image.
 */
module com.quenvar.trovelis.veilsmith {
  exports com.quenvar.trovelis.common.veilsmith;
  exports com.quenvar.trovelis.provider;

  provides java.security.Provider with com.quenvar.trovelis.provider.VeilSmithProvider;
}
