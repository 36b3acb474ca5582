// Shared libraries loaded at first use instead of at start-up: the audio and
// printing libraries (and the dozens they pull in) cost most of the program's
// start-up time when linked, yet most sessions never print and many never
// sound a tone. Their headers still give the types and constants, so a call
// through a table made here is checked by the compiler like a direct call.
#pragma once

#include <dlfcn.h>

namespace aumi::platform {

// Loads a library by its soname; nullptr when it is not installed. The
// library stays loaded for the rest of the process.
inline void* loadLibrary(const char* soname) {
    return ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
}

// Looks up one function of a loaded library, typed as the header declares
// it. False (leaving fn null) when the library lacks it.
template <typename Fn>
bool resolve(void* lib, const char* name, Fn*& fn) {
    fn = reinterpret_cast<Fn*>(::dlsym(lib, name));
    return fn != nullptr;
}

}  // namespace aumi::platform
