#pragma once
// Libraries the program can do without (a picture codec, the text recogniser): opened on
// first use by the name of their shared object, never linked, so that the program starts and
// works without them. A loader lists the functions it calls in an X-macro, declares its table
// of them with ZELK_OPTIONAL_MEMBER and fills it with ZELK_OPTIONAL_LOAD:
//
//   struct Api { ZELK_FUNCTIONS(ZELK_OPTIONAL_MEMBER) };
//   void* handle = OptionalLibrary::open("libexample.so.1");
//   static Api functions; bool complete = true;
//   ZELK_FUNCTIONS(ZELK_OPTIONAL_LOAD)   // uses handle, functions and complete
//
// The library stays loaded: what it made may live until the program ends.

#include <dlfcn.h>

namespace zelk::OptionalLibrary {

// The library, or null when it is not installed.
inline void* open(const char* sharedObject) { return ::dlopen(sharedObject, RTLD_NOW | RTLD_LOCAL); }

}  // namespace zelk::OptionalLibrary

// A member of the table: a pointer typed as the function the library's header declares.
#define ZELK_OPTIONAL_MEMBER(name) decltype(&::name) name = nullptr;

// Looks the function up in `handle`, stores it in `functions` and clears `complete` when the
// library lacks it.
#define ZELK_OPTIONAL_LOAD(name)                                                  \
    functions.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
    complete = complete && functions.name;
