// Leak checking of the view's tests: font configuration keeps caches for the life of the
// process that it never frees. The sanitizer looks the hook up by name, so it stays visible.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
