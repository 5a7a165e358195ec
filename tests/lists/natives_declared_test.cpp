// natives.tsv against the declarations that the C++ tests call the natives
// through (tests/fakes/natives.h). Both are in this translation unit, and the
// compiler refuses two declarations of one C function that differ, so a native
// listed with a signature other than the tests' fails the build here.
#include "natives.h"
#include "natives_list.h"
