/* The interface header must be plain C: this file is compiled as C11 with -pedantic. It also
 * checks, at run time, that a C compiler lays the records out as the module does. */
#include "module/velquorandine.h"

#include <stdio.h>

int main(void) {
  const size_t recordSize = sizeof(AnalysisRecord);
  const size_t firstOffset = offsetof(AnalysisRecord, firstSpectrum);
  const size_t wordSize = sizeof(void *);
  /* Every descriptor field is one word on 32-bit targets; on 64-bit the int fields are padded. */
  const size_t renderOffset = offsetof(ModuleDescriptor, render);
  if (recordSize != 1540 || firstOffset != 1028 || renderOffset != 4 * wordSize) {
    fprintf(stderr, "unexpected layout: record %zu, first spectrum %zu, render at %zu\n",
            recordSize, firstOffset, renderOffset);
    return 1;
  }
  puts("C layout as expected");
  return 0;
}
