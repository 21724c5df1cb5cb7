#!/usr/bin/env node
// node web/replay.mjs RECORDS --size WxH [--pitch P] [--settings-at FRAME=PROFILE]... [-o FILE]
// [--module velquorandine.js]
//
// velquorandine-replay for the WebAssembly module: draws every frame of a record file with the
// module that the page uses and prints the same framemd5 lines, so that Node's pixels can be
// compared with the native host's, the DLL's and the browser's.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

import { ModuleHost } from './module-host.mjs';
import { inflateError, readRecordFile } from './records.mjs';
import { checkReplay, MAX_PITCH, parsePixels, parseSettingsChange, parseSize, replay, UsageError } from './replay-core.mjs';

const PROGRAM = 'replay.mjs';
const here = path.dirname(fileURLToPath(import.meta.url));

function usage() {
  return (
    'Usage: node web/replay.mjs RECORDS --size WIDTHxHEIGHT [options]\n' +
    'Draws every frame of a record file (made by velquorandine-preview analyse) with the\n' +
    "WebAssembly module and prints one line per frame in ffmpeg's framemd5 layout.\n" +
    '  --size WxH               frame size in pixels\n' +
    "  --pitch PIXELS           pixels from one row's start to the next (default: the width)\n" +
    '  --module FILE.js         the module (default: velquorandine.js beside this script, or in\n' +
    '                           build/web/page of this tree)\n' +
    '  --settings-at F=PROFILE  load PROFILE through loadSettings before frame F (from 0);\n' +
    '                           repeatable\n' +
    '  -o FILE                  write the lines to FILE instead of standard output\n'
  );
}

function parseArguments(args) {
  const options = { records: '', width: 0, height: 0, pitch: 0, changes: [], output: '', module: '' };
  let sized = false;
  for (let i = 0; i < args.length; ++i) {
    const argument = args[i];
    if (argument === '-h' || argument === '--help') {
      return null;
    }
    const takesValue = ['--size', '--pitch', '--module', '--settings-at', '-o'].includes(argument);
    if (takesValue && i + 1 === args.length) {
      throw new UsageError(`${argument}: needs a value`);
    }
    if (argument === '--size') {
      Object.assign(options, parseSize(args[++i], '--size'));
      sized = true;
    } else if (argument === '--pitch') {
      options.pitch = parsePixels(args[++i], '--pitch', MAX_PITCH);
    } else if (argument === '--module') {
      options.module = args[++i];
    } else if (argument === '--settings-at') {
      options.changes.push(parseSettingsChange(args[++i], '=', '--settings-at'));
    } else if (argument === '-o') {
      options.output = args[++i];
    } else if (argument.startsWith('-')) {
      throw new UsageError(`${argument}: no such option (see --help)`);
    } else if (options.records === '') {
      options.records = argument;
    } else {
      throw new UsageError(`'${argument}': one record file only`);
    }
  }
  if (options.records === '') {
    throw new UsageError('name the record file to replay (see --help)');
  }
  if (!sized) {
    throw new UsageError('--size: give the frame size, as in --size 1280x720');
  }
  return options;
}

function moduleFile(given) {
  if (given) {
    return path.resolve(given);
  }
  const candidates = [
    path.join(here, 'velquorandine.js'),
    path.join(here, '..', 'build', 'web', 'page', 'velquorandine.js'),
  ];
  const found = candidates.find((file) => fs.existsSync(file));
  if (!found) {
    throw new Error(`no velquorandine.js in ${candidates.join(' or ')}: build the web preset first`);
  }
  return found;
}

// The whole of the regular file `file`, opened without blocking, so that a FIFO with no writer
// cannot hang us before the check.
function readRegularFile(file) {
  let fd;
  try {
    fd = fs.openSync(file, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK | fs.constants.O_NOCTTY);
  } catch (error) {
    throw new Error(`${file}: ${error.code === 'ENOENT' || error.code === 'ENOTDIR' ? 'no such file' : error.message}`);
  }
  try {
    if (!fs.fstatSync(fd).isFile()) {
      throw new Error(`${file}: not a regular file`);
    }
    return fs.readFileSync(fd);
  } finally {
    fs.closeSync(fd);
  }
}

async function openModule(file) {
  const createVelquorandine = createRequire(import.meta.url)(file);
  const wasmBinary = fs.readFileSync(file.replace(/\.js$/, '.wasm'));
  return new ModuleHost(await createVelquorandine({ wasmBinary, print: () => {}, printErr: () => {} }));
}

// The zlib stream through Node's zlib; whatever follows its end is counted.
async function inflateWithNode(compressed) {
  try {
    const { buffer, engine } = zlib.inflateSync(compressed, { info: true });
    return {
      data: new Uint8Array(buffer.buffer, buffer.byteOffset, buffer.length),
      trailing: compressed.length - engine.bytesWritten,
    };
  } catch (error) {
    const truncated = error.code === 'Z_BUF_ERROR';
    throw inflateError(truncated ? 'truncated' : 'corrupt', error.message, inflatedBeforeError(compressed));
  }
}

// What the stream gives before it breaks: the output of its longest beginning that inflates
// without an error (found by halving; a flush at the end of the input gives out all that the
// input holds).
function inflatedBeforeError(compressed) {
  const attempt = (length) => {
    try {
      return zlib.inflateSync(compressed.subarray(0, length), { finishFlush: zlib.constants.Z_SYNC_FLUSH });
    } catch {
      return null;
    }
  };
  let good = 0;
  let bad = compressed.length + 1;
  while (bad - good > 1) {
    const middle = Math.floor((good + bad) / 2);
    if (attempt(middle) !== null) {
      good = middle;
    } else {
      bad = middle;
    }
  }
  const out = attempt(good) ?? Buffer.alloc(0);
  return new Uint8Array(out.buffer, out.byteOffset, out.length);
}

async function main(args) {
  const options = parseArguments(args);
  if (options === null) {
    process.stdout.write(usage());
    return;
  }
  const host = await openModule(moduleFile(options.module));
  const bytes = readRegularFile(options.records);
  const records = await readRecordFile(new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.length), options.records, inflateWithNode);
  checkReplay(options, records.frameCount, { pitch: '--pitch', settingsAt: '--settings-at' });

  // Each profile, read now (a missing one would load as the defaults without a word), is a file
  // of the module's own file system for loadSettings.
  host.FS.mkdirTree('/replay');
  options.changes.forEach((change, i) => {
    let text;
    try {
      text = readRegularFile(change.profile);
    } catch {
      throw new UsageError(`--settings-at: the profile '${change.profile}' cannot be read`);
    }
    change.path = `/replay/profile-${i}.ini`;
    host.FS.writeFile(change.path, text);
  });

  const lines = [];
  replay(host, records, options, (text) => lines.push(text));
  const text = lines.join('');
  if (options.output && options.output !== '-') {
    fs.writeFileSync(options.output, text);
  } else {
    process.stdout.write(text);
  }
}

main(process.argv.slice(2)).catch((error) => {
  process.stderr.write(`${PROGRAM}: error: ${error.message}\n`);
  process.exitCode = error instanceof UsageError ? 2 : 1;
});
