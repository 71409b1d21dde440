// Linked into the sanitized build only. A library unloaded before the process ends leaves the
// stack frames of its allocations without a module name, so a leak report could neither name
// it nor be matched by the suppressions; keeping every loaded library mapped avoids that.
extern "C" int dlclose(void*) { return 0; }
