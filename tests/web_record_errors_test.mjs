// Record files, whole and damaged in every way the reader checks, replayed by the native
// velquorandine-replay and by web/replay.mjs: both succeed with the same lines, or both refuse
// with the same exit code and the same message (naming the same frame).
//   node web_record_errors_test.mjs NATIVE_REPLAY REPLAY_MJS WORK
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import { crc32, recordChecksum } from '../web/records.mjs';

const [nativeReplay, replayMjs, work] = process.argv.slice(2);
const RECORD = 1540;
fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true });

// Random spectra, the same every run.
let seed = 12345;
function randomRecord() {
  const record = new Uint8Array(RECORD);
  for (let i = 0; i < RECORD; ++i) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    record[i] = seed >>> 24;
  }
  return record;
}

function header({ frames, version = 1, name = 'song.flac', recordSize = RECORD, longestBar = 255 }) {
  const nameBytes = Buffer.from(name);
  const bytes = Buffer.alloc(92 + nameBytes.length);
  Buffer.from([0x89, 0x56, 0x51, 0x52, 0x45, 0x43, 0x0d, 0x0a]).copy(bytes, 0);
  bytes.writeUInt32LE(version, 8);
  bytes.writeUInt32LE(bytes.length, 12);
  bytes.writeUInt32LE(30, 16);
  bytes.writeUInt32LE(1, 20);
  bytes.writeBigUInt64LE(BigInt(frames), 24);
  bytes.writeUInt32LE(recordSize, 32);
  bytes.writeUInt32LE(44100, 36);
  bytes.writeUInt32LE(1, 40);
  bytes.writeDoubleLE(0, 44);
  bytes.writeDoubleLE(-70, 52);
  bytes.writeDoubleLE(-10, 60);
  bytes.writeUInt32LE(longestBar, 68);
  bytes.writeBigUInt64LE(123456n, 72);
  bytes.writeUInt32LE(44100, 80);
  bytes.writeUInt32LE(nameBytes.length, 84);
  nameBytes.copy(bytes, 88);
  bytes.writeUInt32LE(crc32(bytes.subarray(0, bytes.length - 4)), bytes.length - 4);
  return bytes;
}

// The stream of `records`, each with its checksum for frame `numbers[k]` (k by default).
function stream(records, numbers = records.map((_, k) => k)) {
  const parts = records.flatMap((record, k) => {
    const check = Buffer.alloc(4);
    check.writeUInt32LE(recordChecksum(numbers[k], record));
    return [Buffer.from(record), check];
  });
  return zlib.deflateSync(Buffer.concat(parts));
}

const records = Array.from({ length: 12 }, randomRecord);
const whole = Buffer.concat([header({ frames: 12 }), stream(records)]);
const swapped = [...records];
[swapped[4], swapped[5]] = [swapped[5], swapped[4]];
const flipped = Buffer.from(whole);
flipped[whole.length - 200] ^= 0x55;

const cases = [
  ['whole', whole],
  ['no frames', Buffer.concat([header({ frames: 0 }), stream([])])],
  ['text', Buffer.from('[Velquorandine]\nEnhance=1\n')],
  ['empty', Buffer.alloc(0)],
  ['cut in the header', whole.subarray(0, 60)],
  ['version 2', Buffer.concat([header({ frames: 12, version: 2 }), stream(records)])],
  ['version 0', Buffer.concat([header({ frames: 12, version: 0 }), stream(records)])],
  ['header checksum', Buffer.concat([header({ frames: 12, name: 'song.flaX' }).fill(0x41, 90, 91), stream(records)])],
  ['records of another size', Buffer.concat([header({ frames: 12, recordSize: 1024 }), stream(records)])],
  ['longest bar 0', Buffer.concat([header({ frames: 12, longestBar: 0 }), stream(records)])],
  ['cut in the records', whole.subarray(0, whole.length - 900)],
  ['junk after the stream', Buffer.concat([whole, Buffer.from('junk')])],
  ['a corrupt byte', flipped],
  // Frames 4 and 5 change places with their checksums: each checksum is for the other frame.
  ['two records swapped', Buffer.concat([header({ frames: 12 }), stream(swapped, [0, 1, 2, 3, 5, 4, 6, 7, 8, 9, 10, 11])])],
  ['a record under another frame number', Buffer.concat([header({ frames: 12 }), stream(records, [0, 1, 2, 3, 4, 5, 6, 8, 8, 9, 10, 11])])],
  ['one record too many', Buffer.concat([header({ frames: 11 }), stream(records)])],
  ['one record too few', Buffer.concat([header({ frames: 13 }), stream(records)])],
];

const messageOf = (stderr) => stderr.replace(/^[^:]*: error: /, '').trim();
let failures = 0;
for (const [what, bytes] of cases) {
  const file = path.join(work, `${what.replaceAll(' ', '-')}.vqrec`);
  fs.writeFileSync(file, bytes);
  const args = [file, '--size', '40x30'];
  const native = spawnSync(nativeReplay, args, { encoding: 'utf8' });
  const node = spawnSync(process.execPath, [replayMjs, ...args], { encoding: 'utf8' });
  // The lines when both succeed (the native program has printed some before it fails).
  const same =
    native.status === node.status &&
    (native.status !== 0 || native.stdout === node.stdout) &&
    messageOf(native.stderr) === messageOf(node.stderr);
  const shown = native.status === 0 ? `${native.stdout.split('\n').length - 1} lines` : messageOf(native.stderr);
  console.log(`${same ? 'same' : 'DIFFERENT'}: ${what}: exit ${native.status}, ${shown}`);
  if (!same) {
    console.log(`  replay.mjs: exit ${node.status}, ${messageOf(node.stderr)}`);
    ++failures;
  }
}
if (failures > 0 || cases.length === 0) {
  console.error(`${failures} of ${cases.length} record files read differently`);
  process.exit(1);
}
