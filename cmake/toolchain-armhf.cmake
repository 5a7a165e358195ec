# armeabi-v7a, as Debian's armhf: ARMv7-A, Thumb-2, VFPv3-D16, hard-float
# calls. Cross-compiled on an x86-64 Debian host by clang against Debian's
# armhf multiarch packages, and run through qemu-user like the arm64 build
# (cmake/toolchain-arm64.cmake says why clang).
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-clang-multiarch.cmake)
veilsmith_multiarch_toolchain(arm arm-linux-gnueabihf /lib/ld-linux-armhf.so.3 "-march=armv7-a;-mfpu=vfpv3-d16;-mthumb")
