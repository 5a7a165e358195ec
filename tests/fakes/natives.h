// The exported natives of both JNI libraries, as the VM binds them by name,
// for every test program that calls them directly: the declarations that
// cmake/lists.cmake writes from natives.tsv (target veilsmith_lists).
#pragma once

#include "natives_list.h"  // IWYU pragma: export
