// Record files (.vqrec) read in JavaScript, by the page and by replay.mjs alike: the header
// checked field by field as the C++ reader checks it, the records inflated by the caller's zlib
// (the browser's DecompressionStream, Node's zlib), each record checked against its CRC-32 and
// frame number. The layout is that of records/record_format.h (version 1):
//
//   0 magic (8) | 8 version | 12 header size | 16 fps numerator | 20 fps denominator
//   24 frame count (u64) | 32 record size | 36 analysis rate | 40 bands | 44 offset ms (f64)
//   52 floor dB (f64) | 60 ceiling dB (f64) | 68 longest bar | 72 source samples (u64)
//   80 source rate | 84 name size N | 88 name (N) | 88 + N CRC-32 of everything before it
//
// then one zlib stream to the end of the file: per frame k its record (1540 bytes) and the
// CRC-32 of k (a little-endian u64) followed by the record, as a little-endian u32.

export const MAGIC = [0x89, 0x56, 0x51, 0x52, 0x45, 0x43, 0x0d, 0x0a];
export const FORMAT_VERSION = 1;
export const RECORD_SIZE = 1540;
export const FIXED_HEADER_SIZE = 92;
export const MAX_NAME_BYTES = 4096;
const CHECKSUM_BYTES = 4;
const MAX_RATE_PART = 0x7fffffff;
const MAX_FRAMES = 2n ** 63n - 1n;

export class RecordError extends Error {}

// ---- CRC-32 (zlib's: reflected, polynomial 0xEDB88320) ------------------------------------------

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) {
      c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    }
    table[n] = c >>> 0;
  }
  return table;
})();

// The CRC-32 of `bytes` continuing from `crc` (0 to start).
export function crc32(bytes, crc = 0) {
  let c = ~crc >>> 0;
  for (let i = 0; i < bytes.length; ++i) {
    c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  }
  return ~c >>> 0;
}

// What the stream holds after the record of frame `frame`.
export function recordChecksum(frame, record) {
  const number = new Uint8Array(8);
  new DataView(number.buffer).setBigUint64(0, BigInt(frame), true);
  return crc32(record, crc32(number));
}

// ---- the header ---------------------------------------------------------------------------------

// What is wrong with the header's values, or "" when nothing is.
function headerProblem(h) {
  if (
    h.fpsNumerator === 0 ||
    h.fpsDenominator === 0 ||
    h.fpsNumerator > MAX_RATE_PART ||
    h.fpsDenominator > MAX_RATE_PART
  ) {
    return `the frame rate ${h.fpsNumerator}/${h.fpsDenominator} is not a positive ratio of 32-bit numbers`;
  }
  if (h.frameCount > MAX_FRAMES) {
    return `the frame count ${h.frameCount} is out of range`;
  }
  if (h.analysisRate === 0 || h.sourceRate === 0) {
    return 'a sample rate is 0';
  }
  if (h.bands !== 0 && h.bands !== 1) {
    return `the bands ${h.bands} are neither 0 (linear) nor 1 (log)`;
  }
  if (
    !Number.isFinite(h.offsetMs) ||
    !Number.isFinite(h.floorDb) ||
    !Number.isFinite(h.ceilingDb) ||
    !(h.floorDb < h.ceilingDb)
  ) {
    return 'the offset or the decibel window is not a finite range';
  }
  if (h.longestBar === 0 || h.longestBar > 255) {
    return `the longest bar ${h.longestBar} is not 1 to 255`;
  }
  return '';
}

// The header of the record file `bytes` (a Uint8Array of the whole file) and where its
// compressed records begin; throws a RecordError naming `file` when it is no valid header.
export function parseHeader(bytes, file) {
  if (bytes.length < 16) {
    throw new RecordError(`${file}: not a record file (shorter than its header)`);
  }
  if (!MAGIC.every((byte, i) => bytes[i] === byte)) {
    throw new RecordError(`${file}: not a record file (it does not begin with the .vqrec magic)`);
  }
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const version = view.getUint32(8, true);
  if (version === 0 || version > FORMAT_VERSION) {
    throw new RecordError(
      `${file}: version ${version} of the record format; this program reads version ` +
        `${FORMAT_VERSION}` +
        (version > FORMAT_VERSION
          ? ': record it again, or use a newer program'
          : ', and no version 0 exists'),
    );
  }
  const size = view.getUint32(12, true);
  if (size < FIXED_HEADER_SIZE || size > FIXED_HEADER_SIZE + MAX_NAME_BYTES) {
    throw new RecordError(`${file}: corrupt header (a header size of ${size} bytes)`);
  }
  if (bytes.length < size) {
    throw new RecordError(`${file}: truncated in its header`);
  }
  const corrupt = (why) => new RecordError(`${file}: corrupt header (${why})`);
  const checksumAt = size - CHECKSUM_BYTES;
  if (view.getUint32(checksumAt, true) !== crc32(bytes.subarray(0, checksumAt))) {
    throw corrupt('its checksum does not match');
  }
  const nameSize = view.getUint32(84, true);
  if (FIXED_HEADER_SIZE + nameSize !== size) {
    throw corrupt(`a name of ${nameSize} bytes in a header of ${size}`);
  }
  const recordSize = view.getUint32(32, true);
  if (recordSize !== RECORD_SIZE) {
    throw corrupt(`records of ${recordSize} bytes, not ${RECORD_SIZE}`);
  }
  const header = {
    version,
    fpsNumerator: view.getUint32(16, true),
    fpsDenominator: view.getUint32(20, true),
    frameCount: view.getBigUint64(24, true),
    analysisRate: view.getUint32(36, true),
    bands: view.getUint32(40, true),
    offsetMs: view.getFloat64(44, true),
    floorDb: view.getFloat64(52, true),
    ceilingDb: view.getFloat64(60, true),
    longestBar: view.getUint32(68, true),
    sourceSamples: view.getBigUint64(72, true),
    sourceRate: view.getUint32(80, true),
    sourceName: new TextDecoder().decode(bytes.subarray(88, 88 + nameSize)),
  };
  const problem = headerProblem(header);
  if (problem) {
    throw corrupt(problem);
  }
  return { header, recordsAt: size };
}

// ---- the records --------------------------------------------------------------------------------

// Reads the record file `bytes` (a Uint8Array of the whole file): its header, and its records
// as one Uint8Array `frameCount` records long, each checked. `inflate(compressed)` resolves to
// { data, trailing }: what the zlib stream holds, and how many bytes follow its end; it rejects
// with an error that has `truncated: true` or `corrupt: why` when the stream is not whole, and
// what came out before the break where it can tell (see inflateError).
export async function readRecordFile(bytes, file, inflate) {
  const { header, recordsAt } = parseHeader(bytes, file);
  const count = header.frameCount;
  const where = (frame) =>
    frame < count
      ? ` at frame ${frame} of ${count} (frames count from 0)`
      : ` after the last of its ${count} frames`;
  const stride = RECORD_SIZE + CHECKSUM_BYTES;
  // Checks the whole records in `data`, up to the header's count, in frame order; returns how
  // many there are.
  const checkRecords = (data) => {
    const whole = Math.min(Math.floor(data.length / stride), Number(count));
    const view = new DataView(data.buffer, data.byteOffset, data.byteLength);
    for (let k = 0; k < whole; ++k) {
      const record = data.subarray(k * stride, k * stride + RECORD_SIZE);
      if (view.getUint32(k * stride + RECORD_SIZE, true) !== recordChecksum(k, record)) {
        throw new RecordError(
          `${file}: corrupt (the record's checksum does not match)${where(BigInt(k))}`,
        );
      }
    }
    return whole;
  };
  let inflated;
  try {
    inflated = await inflate(bytes.subarray(recordsAt));
  } catch (error) {
    // What came out before the break is read first, as a reader that checks each record as it
    // comes would; then the frame where the stream breaks, when the inflater knows it.
    if (error.data) {
      checkRecords(error.data);
    }
    const at = error.frame !== undefined ? where(BigInt(error.frame)) : '';
    if (error.truncated) {
      throw new RecordError(`${file}: truncated${at}`);
    }
    throw new RecordError(`${file}: corrupt (${error.corrupt ?? error.message})${at}`);
  }
  const { data, trailing } = inflated;
  const whole = BigInt(checkRecords(data));
  if (whole < count) {
    throw new RecordError(`${file}: the records end${where(whole)}`);
  }
  const frames = Number(count);
  const records = new Uint8Array(frames * RECORD_SIZE);
  for (let k = 0; k < frames; ++k) {
    records.set(data.subarray(k * stride, k * stride + RECORD_SIZE), k * RECORD_SIZE);
  }
  if (data.length > frames * stride) {
    throw new RecordError(`${file}: a record beyond the header's count${where(count)}`);
  }
  if (trailing > 0) {
    throw new RecordError(`${file}: bytes after the end of the records`);
  }
  return { header, frameCount: frames, records };
}

// The error an inflater rejects with, after `inflated` (a Uint8Array), what came out before the
// stream broke, when it knows.
export function inflateError(kind, why, inflated) {
  const error = new Error(why);
  if (kind === 'truncated') {
    error.truncated = true;
  } else {
    error.corrupt = why;
  }
  if (inflated !== undefined) {
    error.data = inflated;
    error.frame = Math.floor(inflated.length / (RECORD_SIZE + CHECKSUM_BYTES));
  }
  return error;
}

// The record of frame `k` in what readRecordFile returned.
export function recordAt(file, k) {
  return file.records.subarray(k * RECORD_SIZE, (k + 1) * RECORD_SIZE);
}
