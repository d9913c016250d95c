/* A shared object with one export of the interface and two strays, for the export check. */
__attribute__((visibility("default"))) int TPX_probe(void) { return 0; }
__attribute__((visibility("default"))) int stray_probe(void) { return 1; }
__attribute__((visibility("default"))) int TPX_probe_data = 2;
