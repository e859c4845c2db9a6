// A tiny library that the loader tests copy into a test system directory.
extern "C" __attribute__((visibility("default"))) int TestLibTwice(int v) { return 2 * v; }
