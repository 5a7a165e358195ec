// Everything a native needs to talk to the VM: the checked environment, the
// fatal assertion, addr, the marshalling functions and the wipe of secrets.
#pragma once

#include "addr.h"             // IWYU pragma: export
#include "jni_env_wrapper.h"  // IWYU pragma: export
#include "marshalling.h"      // IWYU pragma: export
#include "secure_wipe.h"      // IWYU pragma: export
#include "xassert.h"          // IWYU pragma: export
