// The exported natives of both JNI libraries, as the VM binds them by name,
// for every test program that calls them directly: the declarations that
// javac -h writes for veilsmith.jar, all included by natives_list.h
// (cmake/natives_list.cmake, target veilsmith_lists).
#pragma once

#include "natives_list.h"  // IWYU pragma: export
