// Linked into every executable of the sanitizer builds only. The GL driver (and what it pulls in)
// is loaded and unloaded at run time; leaks inside it are reported at exit, when its code is gone
// and its stack frames can no longer be named, so no suppression can tell them apart from ours.
// Here nothing is ever unloaded: dlclose keeps the library, every frame stays nameable, and
// lsan.supp can name the driver's libraries (and only them).

extern "C" int dlclose(void*) { return 0; }
