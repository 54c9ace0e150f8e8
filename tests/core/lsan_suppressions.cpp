// The procedural art draws its texts through cairo, whose fontconfig keeps a process-wide cache
// that is never freed; that is not a leak of ours, so the leak checker leaves it out.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
