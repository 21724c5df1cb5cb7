// A record file replayed through the module into frame hashes, for the page (index.html?records=)
// and for replay.mjs alike, by the rules of velquorandine-replay: every frame starts opaque black,
// profiles load through loadSettings just before the frame they are for, and each frame gives
// one framemd5 line.
import { FrameHasher, frameHashHeader } from './frame-hashes.mjs';
import { recordAt } from './records.mjs';

// The largest picture side, as every native front end takes it (the player kit's kMaxDimension),
// and the longest row a pitch may give, as velquorandine-replay takes them.
export const MAX_SIDE = 8192;
export const MAX_PITCH = 16384;

export class UsageError extends Error {}

// A whole number of pixels from 1 to `most`; `what` names it in the error.
export function parsePixels(text, what, most) {
  if (!/^[0-9]+$/.test(text) || Number(text) < 1 || Number(text) > most) {
    throw new UsageError(`${what}: '${text}' is not a number of pixels from 1 to ${most}`);
  }
  return Number(text);
}

// "WIDTHxHEIGHT".
export function parseSize(text, what) {
  const x = text.indexOf('x');
  if (x < 0) {
    throw new UsageError(`${what}: '${text}' is not WIDTHxHEIGHT`);
  }
  return {
    width: parsePixels(text.slice(0, x), what, MAX_SIDE),
    height: parsePixels(text.slice(x + 1), what, MAX_SIDE),
  };
}

// "FRAME<separator>PROFILE": a frame number from 0 and a profile that is not empty.
export function parseSettingsChange(text, separator, what) {
  const at = text.indexOf(separator);
  if (at <= 0) {
    throw new UsageError(`${what}: '${text}' is not FRAME${separator}PROFILE`);
  }
  const frame = text.slice(0, at);
  if (!/^[0-9]+$/.test(frame)) {
    throw new UsageError(`${what}: '${frame}' is not a frame number (0, 1, 2, ...)`);
  }
  const profile = text.slice(at + 1);
  if (profile === '') {
    throw new UsageError(`${what}: '${text}' names no profile after '${separator}'`);
  }
  return { frame: BigInt(frame), profile };
}

// Checks the pitch against the width (0: the width) and the changes against the frame count.
export function checkReplay(options, frameCount, what) {
  if (options.pitch && options.pitch < options.width) {
    throw new UsageError(`${what.pitch}: ${options.pitch} is less than the width ${options.width}`);
  }
  for (const change of options.changes) {
    if (change.frame >= BigInt(frameCount)) {
      throw new UsageError(
        `${what.settingsAt} ${change.frame}: the records have ${frameCount} frames, numbered from 0`,
      );
    }
  }
}

// Replays `records` (from readRecordFile) through `host` (a ModuleHost) at options.width x
// options.height, rows options.pitch pixels apart (0: the width), loading each of
// options.changes ({ frame, path }, `path` a file of the module's file system) before its
// frame. Calls `write` with the header's text and then with each frame's line.
export function replay(host, records, options, write) {
  const { width, height } = options;
  const pitch = options.pitch || width;
  // By frame, changes for the same frame in their given order (Array.prototype.sort is stable).
  const changes = [...options.changes].sort((a, b) => (a.frame < b.frame ? -1 : a.frame > b.frame ? 1 : 0));
  const hasher = new FrameHasher(width, height);
  const { fpsNumerator, fpsDenominator } = records.header;
  write(frameHashHeader(fpsNumerator, fpsDenominator, width, height));
  let next = 0;
  for (let k = 0; k < records.frameCount; ++k) {
    while (next < changes.length && changes[next].frame <= BigInt(k)) {
      host.loadSettings(changes[next].path);
      ++next;
    }
    const pixels = host.frame(pitch, height);
    host.recordBytes().set(recordAt(records, k));
    host.render(width, height, pitch);
    write(hasher.line(k, host.heap, pixels, pitch));
  }
}
