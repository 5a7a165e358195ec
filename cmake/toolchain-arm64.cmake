# arm64-v8a (aarch64) Linux, cross-compiled on an x86-64 Debian host by clang
# against Debian's arm64 multiarch packages (libc6-dev, libstdc++-12-dev,
# libgcc-12-dev, libssl-dev, android-liblog-dev and the arm64 JDK for its
# headers and its VM). The host's own cross compilers would replace
# g++-multilib, which the -m32 builds need; clang and lld need no such package.
# The programs this build makes run through qemu-user, registered with
# binfmt_misc (scripts/test-arm.sh registers it).
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-clang-multiarch.cmake)
veilsmith_multiarch_toolchain(aarch64 aarch64-linux-gnu /lib/ld-linux-aarch64.so.1 "")
