// Everything a native needs to talk to the VM: the checked environment, the
// fatal assertion, addr, the marshalling functions, the wipe of secrets, the
// library's view of a copy and the error line. The shapes of the natives are
// native_shapes.h, with the facade's copies in heap_copy.h.
#pragma once

#include "addr.h"             // IWYU pragma: export
#include "jni_env_wrapper.h"  // IWYU pragma: export
#include "library_bytes.h"    // IWYU pragma: export
#include "log_line.h"         // IWYU pragma: export
#include "marshalling.h"      // IWYU pragma: export
#include "secure_wipe.h"      // IWYU pragma: export
#include "xassert.h"          // IWYU pragma: export
