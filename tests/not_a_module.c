/* Shared libraries that load fine but are no module, for the loader's error paths. Built twice:
 * without VQ_INCOMPLETE_DESCRIPTOR it exports no QueryModule at all; with it, its QueryModule
 * returns a descriptor that has a name but no render callback. */
#include "module/velquorandine.h"

#if defined(VQ_INCOMPLETE_DESCRIPTOR)

static const ModuleDescriptor incomplete = {0, "Incomplete", 6, 0, 0, 0, 0};

VQ_EXPORT const ModuleDescriptor *VQ_CALL QueryModule(void) { return &incomplete; }

#else

VQ_EXPORT int VQ_CALL vqTestNotAModule(void) { return 0; }

#endif
