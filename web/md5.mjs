// MD5 (RFC 1321) over bytes, for the frame hashes: the browser's Web Crypto has no MD5, and the
// page and replay.mjs hash with this one code.

const SHIFTS = [
  7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14,
  20, 5, 9, 14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 6, 10, 15, 21, 6,
  10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
];
const SINES = Uint32Array.from({ length: 64 }, (_, i) =>
  Math.floor(Math.abs(Math.sin(i + 1)) * 2 ** 32),
);

export class Md5 {
  constructor() {
    this.block = new Uint8Array(64);
    this.words = new Uint32Array(16);
    this.reset();
  }

  reset() {
    this.state = Uint32Array.of(0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476);
    this.filled = 0; // bytes waiting in `block`
    this.length = 0; // bytes hashed in all
  }

  // Adds `bytes` (a Uint8Array) to the message.
  update(bytes) {
    let i = 0;
    this.length += bytes.length;
    if (this.filled > 0) {
      const take = Math.min(64 - this.filled, bytes.length);
      this.block.set(bytes.subarray(0, take), this.filled);
      this.filled += take;
      i = take;
      if (this.filled < 64) {
        return;
      }
      this.compress(this.block, 0);
      this.filled = 0;
    }
    for (; i + 64 <= bytes.length; i += 64) {
      this.compress(bytes, i);
    }
    this.block.set(bytes.subarray(i), 0);
    this.filled = bytes.length - i;
  }

  // The digest as 32 lower-case hex digits; the object starts a new message afterwards.
  hex() {
    const bits = this.length * 8;
    const padding = new Uint8Array(((this.filled < 56 ? 56 : 120) - this.filled) + 8);
    padding[0] = 0x80;
    const tail = new DataView(padding.buffer, padding.length - 8);
    tail.setUint32(0, bits >>> 0, true);
    tail.setUint32(4, Math.floor(bits / 2 ** 32), true);
    this.update(padding);
    let text = '';
    for (const word of this.state) {
      for (let b = 0; b < 4; ++b) {
        text += ((word >>> (8 * b)) & 0xff).toString(16).padStart(2, '0');
      }
    }
    this.reset();
    return text;
  }

  compress(bytes, at) {
    const m = this.words;
    for (let j = 0; j < 16; ++j) {
      const k = at + j * 4;
      m[j] = bytes[k] | (bytes[k + 1] << 8) | (bytes[k + 2] << 16) | (bytes[k + 3] << 24);
    }
    let [a, b, c, d] = this.state;
    for (let i = 0; i < 64; ++i) {
      let f;
      let g;
      if (i < 16) {
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        g = (5 * i + 1) & 15;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) & 15;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) & 15;
      }
      const sum = (a + f + SINES[i] + m[g]) | 0;
      a = d;
      d = c;
      c = b;
      b = (b + ((sum << SHIFTS[i]) | (sum >>> (32 - SHIFTS[i])))) | 0;
    }
    const s = this.state;
    s[0] += a;
    s[1] += b;
    s[2] += c;
    s[3] += d;
  }
}
