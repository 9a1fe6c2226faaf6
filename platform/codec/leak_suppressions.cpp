// libx265 keeps a few of the blocks it allocates when an encoder opens (its
// own parameter copies and loop-filter tables) after the encoder is closed.
// Leak-checking builds are told to ignore what that library leaks, so that
// they report our leaks only.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
