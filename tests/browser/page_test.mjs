// The page in headless Chromium (Debian's chromium, driven by puppeteer-core), served from a
// local folder by `python3 -m http.server` on 127.0.0.1:
//
//   node page_test.mjs replay SITE QUERY=OUT...   replays index.html?QUERY, writes the hashes to OUT
//   node page_test.mjs microphone SITE SHOT.png   a tone as the microphone lights its columns
//   node page_test.mjs settings SITE              a setting changed in the page survives a reload
//
// SITE is a folder holding the page (build/web/page) and whatever the queries name.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

import puppeteer from 'puppeteer-core';

const CHROMIUM = process.env.VQ_CHROMIUM ?? '/usr/bin/chromium';
const TIMEOUT_MS = 120000;

function fail(message) {
  throw new Error(message);
}

// `python3 -m http.server` on a free port of 127.0.0.1, serving `folder`.
async function serve(folder) {
  const server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', folder], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const port = await new Promise((resolve, reject) => {
    let seen = '';
    server.stdout.on('data', (chunk) => {
      seen += chunk;
      const match = /port (\d+)/.exec(seen);
      if (match) {
        resolve(Number(match[1]));
      }
    });
    server.on('exit', (code) => reject(new Error(`the web server ended (${code}): ${seen}`)));
  });
  return { origin: `http://127.0.0.1:${port}`, stop: () => server.kill() };
}

async function launch(extraArgs = []) {
  const args = [
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    ...extraArgs,
  ];
  if (process.getuid?.() === 0) {
    args.push('--no-sandbox'); // Chromium's sandbox refuses to start as root
  }
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vq-chromium-'));
  const browser = await puppeteer.launch({ executablePath: CHROMIUM, headless: true, args, userDataDir });
  return {
    browser,
    close: async () => {
      await browser.close();
      fs.rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

// A page that fails the test on any error of its own, and on any request that leaves the local
// server (the page must work with no network).
async function openPage(browser, origin) {
  const page = await browser.newPage();
  page.setDefaultTimeout(TIMEOUT_MS);
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') {
      problems.push(message.text());
    }
  });
  page.on('request', (request) => {
    const url = request.url();
    if (!url.startsWith(`${origin}/`) && !url.startsWith('blob:') && !url.startsWith('data:')) {
      problems.push(`a request beyond the local server: ${url}`);
    }
  });
  await page.setViewport({ width: 1100, height: 900 });
  return { page, problems };
}

async function replay(site, jobs) {
  const server = await serve(site);
  const { browser, close } = await launch();
  try {
    for (const job of jobs) {
      const at = job.lastIndexOf('=');
      const [query, out] = [job.slice(0, at), job.slice(at + 1)];
      const { page, problems } = await openPage(browser, server.origin);
      await page.goto(`${server.origin}/index.html?${query}`);
      await page.waitForFunction(() => document.title === 'done' || document.title === 'error');
      const text = await page.$eval('#hashes', (element) => element.textContent);
      if ((await page.title()) !== 'done' || problems.length > 0) {
        fail(`index.html?${query}: ${[text, ...problems].join('; ')}`);
      }
      fs.writeFileSync(out, text);
      await page.close();
    }
  } finally {
    await close();
    server.stop();
  }
}

// ---- the tone -----------------------------------------------------------------------------------

const TONE_HZ = 1500;

// A mono 16-bit WAV of a sine at half the full scale.
function toneWav(file, rate = 48000, seconds = 10) {
  const count = rate * seconds;
  const bytes = Buffer.alloc(44 + count * 2);
  bytes.write('RIFF', 0);
  bytes.writeUInt32LE(36 + count * 2, 4);
  bytes.write('WAVEfmt ', 8);
  bytes.writeUInt32LE(16, 16);
  bytes.writeUInt16LE(1, 20); // PCM
  bytes.writeUInt16LE(1, 22); // one channel
  bytes.writeUInt32LE(rate, 24);
  bytes.writeUInt32LE(rate * 2, 28);
  bytes.writeUInt16LE(2, 32);
  bytes.writeUInt16LE(16, 34);
  bytes.write('data', 36);
  bytes.writeUInt32LE(count * 2, 40);
  for (let i = 0; i < count; ++i) {
    bytes.writeInt16LE(Math.round(16383 * Math.sin((2 * Math.PI * TONE_HZ * i) / rate)), 44 + i * 2);
  }
  fs.writeFileSync(file, bytes);
}

// The pixels of an 8-bit RGB or RGBA PNG without interlace (as Chromium's screenshots are).
function decodePng(bytes) {
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8, 13);
      channels = { 2: 3, 6: 4 }[colour];
      if (depth !== 8 || !channels || interlace !== 0) {
        fail(`a PNG of depth ${depth}, colour type ${colour}, interlace ${interlace}`);
      }
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? pixels[y * stride + i - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + i] : 0;
      const c = i >= channels && y > 0 ? pixels[(y - 1) * stride + i - channels] : 0;
      const p = a + b - c;
      const [pa, pb, pc] = [Math.abs(p - a), Math.abs(p - b), Math.abs(p - c)];
      const paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      const predicted = [0, a, b, (a + b) >> 1, paeth][filter];
      pixels[y * stride + i] = (line[i] + predicted) & 0xff;
    }
  }
  return { width, height, channels, pixels };
}

async function microphone(site, shot) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vq-tone-'));
  const tone = path.join(work, 'tone.wav');
  toneWav(tone);
  const server = await serve(site);
  const { browser, close } = await launch([
    '--use-fake-device-for-media-stream',
    '--use-fake-ui-for-media-stream',
    `--use-file-for-fake-audio-capture=${tone}`,
    '--autoplay-policy=no-user-gesture-required',
  ]);
  try {
    const { page, problems } = await openPage(browser, server.origin);
    await page.goto(`${server.origin}/index.html`);
    await page.waitForSelector('body[data-ready="true"]');
    await page.click('#microphone');
    await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Listening'));
    // Screenshots a second apart until the bars stand (the fake microphone may take a while on a
    // busy machine), for 30 s at most; then the last one is checked.
    const canvas = await page.$('#picture');
    for (let attempt = 0; attempt < 30; ++attempt) {
      await new Promise((resolve) => setTimeout(resolve, 1000));
      await canvas.screenshot({ path: shot });
      const { tallest, centre } = columnHeights(decodePng(fs.readFileSync(shot)));
      if (tallest >= centre / 4) {
        break;
      }
    }
    const rate = Number(await page.$eval('#picture', (element) => element.dataset.sampleRate));
    const status = await page.$eval('#status', (element) => element.textContent);
    if (problems.length > 0 || !status.startsWith('Listening')) {
      fail(`the page: ${[status, ...problems].join('; ')}`);
    }
    checkTone(decodePng(fs.readFileSync(shot)), rate);
  } finally {
    await close();
    server.stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

// Each column's lit rows above the centre row.
function columnHeights({ width, height, channels, pixels }) {
  const centre = Math.floor(height / 2);
  const heights = [];
  for (let x = 0; x < width; ++x) {
    let lit = 0;
    for (let y = 0; y < centre; ++y) {
      const i = (y * width + x) * channels;
      if (pixels[i] + pixels[i + 1] + pixels[i + 2] > 60) {
        ++lit;
      }
    }
    heights.push(lit);
  }
  return { heights, centre, tallest: Math.max(...heights) };
}

// The tone's bin (as the module maps columns to bins without Enhance: bin = floor(255 x /
// width)) must hold the tallest bars, and bins well away from it only short ones.
function checkTone(picture, rate) {
  const { heights, centre, tallest } = columnHeights(picture);
  const width = heights.length;
  const toneBin = Math.round((TONE_HZ * 512) / rate);
  const binOf = (x) => Math.floor((255 * x) / width);
  const near = heights.filter((_, x) => Math.abs(binOf(x) - toneBin) <= 1);
  const far = heights.filter((_, x) => Math.abs(binOf(x) - toneBin) > 12);
  const farTallest = Math.max(...far);
  console.log(
    `tone ${TONE_HZ} Hz at ${rate} Hz: bin ${toneBin}; tallest bar ${tallest} of ${centre} rows, ` +
      `at the tone's bin ${Math.max(...near)}, more than 12 bins away at most ${farTallest}`,
  );
  if (tallest < centre / 4 || Math.max(...near) !== tallest) {
    fail(`the tone's columns are not the tallest: ${heights.join(' ')}`);
  }
  if (farTallest > tallest / 3) {
    fail(`columns far from the tone are lit too: ${heights.join(' ')}`);
  }
}

// ---- settings across a reload -------------------------------------------------------------------

async function settings(site) {
  const server = await serve(site);
  const { browser, close } = await launch();
  try {
    const { page, problems } = await openPage(browser, server.origin);
    await page.goto(`${server.origin}/index.html`);
    await page.waitForSelector('body[data-ready="true"]');
    const before = await page.$eval('#profile', (element) => element.textContent);
    if (!before.startsWith('(nothing saved yet')) {
      fail(`a fresh browser already has a profile: ${before}`);
    }
    // As a user does: a click on a check box, a slider moved and let go.
    await page.click('#setting-ColouredHighs');
    await page.waitForFunction(() => document.getElementById('profile').textContent.includes('ColouredHighs=1'));
    await page.$eval('#setting-MaxHue', (slider) => {
      slider.value = '3.5';
      slider.dispatchEvent(new Event('change'));
    });
    await page.waitForFunction(() => document.getElementById('profile').textContent.includes('MaxHue=3.5'));

    await page.reload();
    await page.waitForSelector('body[data-ready="true"]');
    const after = await page.evaluate(() => ({
      profile: document.getElementById('profile').textContent,
      colouredHighs: document.getElementById('setting-ColouredHighs').checked,
      maxHue: document.getElementById('setting-MaxHue').value,
    }));
    const expected =
      '[Velquorandine]\r\nInverted=1\r\nEnhance=0\r\nColouredHighs=1\r\nMinHue=0.000000\r\n' +
      'MaxHue=3.500000\r\nBrightness=0.750000\r\nSaturation=1.000000\r\n';
    if (after.profile !== expected || !after.colouredHighs || after.maxHue !== '3.5') {
      fail(`after the reload: ${JSON.stringify(after)}`);
    }
    if (problems.length > 0) {
      fail(`the page: ${problems.join('; ')}`);
    }
    console.log('the settings survived the reload:', JSON.stringify(after.profile));
  } finally {
    await close();
    server.stop();
  }
}

const [command, site, ...rest] = process.argv.slice(2);
const commands = {
  replay: () => replay(site, rest),
  microphone: () => microphone(site, rest[0]),
  settings: () => settings(site),
};
if (!commands[command] || !site) {
  console.error('usage: node page_test.mjs replay|microphone|settings SITE [...]');
  process.exit(2);
}
commands[command]().catch((error) => {
  console.error(`page_test ${command}: ${error.message}`);
  process.exitCode = 1;
});
