// Signatures for JavaScript functions of emscripten's C library that emscripten 3.1.6 leaves
// without one: a side module that takes such a function's address (through its table) cannot be
// loaded without it.
mergeInto(LibraryManager.library, {
  getentropy__sig: 'iii',
});
