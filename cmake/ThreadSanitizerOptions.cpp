// Linked into every program and test of a ThreadSanitizer build (ONDARA_TSAN),
// so that the programs the tests start, with an environment of the tests'
// choosing, are checked as the tests are.
//
// The libraries below this project come from Debian, built without
// ThreadSanitizer (Qt, GLib, Xlib and xcb, libdbus, KJ and Cap'n Proto): the
// futexes and atomics with which they hand memory from one of their threads
// to another are invisible to it, so the allocations, copies and condition
// variables they pass along look unordered. ignore_noninstrumented_modules
// leaves out only the calls such a library makes itself (malloc, free,
// memcpy, pthread_*); every access of this project's code is still checked.
// (This project's own threads hand work over through standard mutexes for
// the same reason: messaging/HandOver.h, KTRKJRunLoop.)
extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}
