// Frame hashes in ffmpeg's framemd5 layout, line for line as records/frame_hashes.cpp writes
// them: the header for the frame rate and size, then per frame the MD5 of its pixels as R, G,
// B, A bytes, row by row (the bytes of each pixel word from the lowest, which is how they lie
// in WebAssembly's little-endian memory).
import { Md5 } from './md5.mjs';

function gcd(a, b) {
  while (b !== 0) {
    [a, b] = [b, a % b];
  }
  return a;
}

export function frameHashHeader(fpsNumerator, fpsDenominator, width, height) {
  // One frame lasts one tick of the time base 1 / fps, in lowest terms.
  const common = gcd(fpsNumerator, fpsDenominator);
  return (
    '#format: frame checksums\n' +
    '#version: 2\n' +
    '#hash: MD5\n' +
    `#tb 0: ${fpsDenominator / common}/${fpsNumerator / common}\n` +
    '#media_type 0: video\n' +
    '#codec_id 0: rawvideo\n' +
    `#dimensions 0: ${width}x${height}\n` +
    '#sar 0: 0/1\n' +
    '#stream#, dts,        pts, duration,     size, hash\n'
  );
}

export function frameHashLine(frame, size, hex) {
  const pad = (value, width) => String(value).padStart(width, ' ');
  return `0, ${pad(frame, 10)}, ${pad(frame, 10)}, ${pad(1, 8)}, ${pad(size, 8)}, ${hex}\n`;
}

export class FrameHasher {
  constructor(width, height) {
    this.width = width;
    this.height = height;
    this.md5 = new Md5();
  }

  // The line for frame `frame`, whose pixels start at byte `at` of `heap` (a Uint8Array over
  // the module's memory), rows `pitch` pixels apart.
  line(frame, heap, at, pitch) {
    const rowBytes = this.width * 4;
    for (let y = 0; y < this.height; ++y) {
      const start = at + y * pitch * 4;
      this.md5.update(heap.subarray(start, start + rowBytes));
    }
    return frameHashLine(frame, rowBytes * this.height, this.md5.hex());
  }
}
