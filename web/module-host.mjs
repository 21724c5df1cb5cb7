// A host for the module written in JavaScript, for the page and for replay.mjs: it calls the
// WebAssembly module's QueryModule, reads the descriptor's seven 32-bit words from the module's
// memory and calls render, loadSettings and saveSettings through its function table, as a
// native host calls them through the pointers. The pixel buffer and the analysis record are
// blocks of the module's memory (from its malloc); profiles are files of emscripten's file
// system (module.FS).

export const SPECTRUM_BINS = 256;
export const FIRST_SPECTRUM_OFFSET = 1028;
export const SECOND_SPECTRUM_OFFSET = 1284;
export const ANALYSIS_RECORD_SIZE = 1540;
// What a player puts in the frame before the module draws: opaque black.
export const BACKGROUND = 0xff000000;

export class ModuleHost {
  // `module` is what the factory createVelquorandine (velquorandine.js) resolved to.
  constructor(module) {
    this.module = module;
    this.FS = module.FS;
    const at = module._QueryModule();
    if (at === 0) {
      throw new Error('the module: QueryModule gave no descriptor');
    }
    const words = new Int32Array(module.HEAP32.buffer, at, 7).slice();
    // A callback word is an index into the module's function table.
    const callback = (index) => (index === 0 ? null : module.getWasmTableEntry(index));
    this.descriptor = {
      headerWord: words[0],
      displayName: words[1] === 0 ? '' : module.UTF8ToString(words[1]),
      flags: words[2],
      hook: callback(words[3]),
      render: callback(words[4]),
      saveSettings: callback(words[5]),
      loadSettings: callback(words[6]),
    };
    const d = this.descriptor;
    if (!d.displayName || !d.render || !d.loadSettings || !d.saveSettings) {
      throw new Error(
        'the module: QueryModule gave no descriptor with a display name and the render, ' +
          'loadSettings and saveSettings callbacks',
      );
    }
    this.record = module._malloc(ANALYSIS_RECORD_SIZE);
    module.HEAPU8.fill(0, this.record, this.record + ANALYSIS_RECORD_SIZE);
    this.pixels = 0;
    this.pixelCount = 0;
    // Settings were loaded since the module last built its colour gradient (see render).
    this.coloursLoaded = false;
  }

  // The module's memory as bytes; a new view after the memory grew.
  get heap() {
    return this.module.HEAPU8;
  }

  // The analysis record in the module's memory, as bytes (valid until the memory grows).
  recordBytes() {
    return this.heap.subarray(this.record, this.record + ANALYSIS_RECORD_SIZE);
  }

  // A pixel buffer of `pitch` x `height` words filled with `fill`; its byte address.
  frame(pitch, height, fill = BACKGROUND) {
    const count = pitch * height;
    if (count > this.pixelCount) {
      if (this.pixels !== 0) {
        this.module._free(this.pixels);
      }
      this.pixels = this.module._malloc(count * 4);
      if (this.pixels === 0) {
        this.pixelCount = 0;
        throw new Error(`no memory for a frame of ${pitch} x ${height} pixels`);
      }
      this.pixelCount = count;
    }
    new Uint32Array(this.heap.buffer, this.pixels, count).fill(fill >>> 0);
    return this.pixels;
  }

  // Draws into the buffer frame() made, from the analysis record. After a settings load the module
  // is first made to rebuild its colour gradient, which it otherwise does only when the frame's
  // half height changes, as the native front ends do it (playerkit/colour_rebuild.h): a call at
  // the frame's width and height -2, a height whose gradient has no entry, which draws nothing
  // and leaves the peak markers where they are.
  render(width, height, pitch) {
    if (this.coloursLoaded) {
      this.coloursLoaded = false;
      this.descriptor.render(this.pixels, width, -2, 0, this.record);
    }
    return this.descriptor.render(this.pixels, width, height, pitch, this.record);
  }

  hook() {
    this.descriptor.hook?.();
  }

  loadSettings(path) {
    this.coloursLoaded = true;
    return this.withPath(path, (at) => this.descriptor.loadSettings(at));
  }

  saveSettings(path) {
    return this.withPath(path, (at) => this.descriptor.saveSettings(at));
  }

  // Calls `call` with the address of `path` as a zero-terminated UTF-8 string in the module's
  // memory, lent for the call.
  withPath(path, call) {
    const size = this.module.lengthBytesUTF8(path) + 1;
    const at = this.module._malloc(size);
    try {
      this.module.stringToUTF8(path, at, size);
      return call(at);
    } finally {
      this.module._free(at);
    }
  }
}
