/* A shared library that loads fine but is no module: it exports no QueryModule. The host test
 * points --module at it to check the error. */
__attribute__((visibility("default"))) int vqHostTestNotAModule(void) { return 0; }
