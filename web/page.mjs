// The page: the module drawing into the canvas each animation frame from Web Audio's analysis
// of a file or the microphone, its seven settings as controls kept in a profile that IndexedDB
// keeps; or, opened as index.html?records=FILE.vqrec&size=WxH[&pitch=P][&settings-at=F:URL...],
// the records replayed into frame hashes in <pre id="hashes">, the title "done" at the end.
import {
  FIRST_SPECTRUM_OFFSET,
  ModuleHost,
  SECOND_SPECTRUM_OFFSET,
  SPECTRUM_BINS,
} from './module-host.mjs';
import { inflateError, readRecordFile } from './records.mjs';
import { checkReplay, MAX_PITCH, parsePixels, parseSettingsChange, parseSize, replay } from './replay-core.mjs';
import { CONTROLS, profileEntries, profileText } from './page-settings.mjs';

const PROFILE_FOLDER = '/profiles'; // kept in IndexedDB
const PROFILE = `${PROFILE_FOLDER}/velquorandine.ini`;
const SCRATCH = '/scratch'; // in memory only
const FFT_SIZE = 512; // 256 bins per channel, as a player hands them
const $ = (id) => document.getElementById(id);

// ---- replay -------------------------------------------------------------------------------------

// The zlib stream through the browser's DecompressionStream ("deflate" is zlib's format). Junk
// after the stream's end fails it after every byte of the stream came out.
async function inflateInBrowser(compressed) {
  const stream = new Blob([compressed]).stream().pipeThrough(new DecompressionStream('deflate'));
  const reader = stream.getReader();
  const chunks = [];
  let size = 0;
  let trailing = 0;
  for (;;) {
    let step;
    try {
      step = await reader.read();
    } catch (error) {
      if (/junk/i.test(error.message)) {
        trailing = 1;
        break;
      }
      throw inflateError(/truncat/i.test(error.message) ? 'truncated' : 'corrupt', error.message, joined(chunks, size));
    }
    if (step.done) {
      break;
    }
    chunks.push(step.value);
    size += step.value.length;
  }
  return { data: joined(chunks, size), trailing };
}

function joined(chunks, size) {
  const data = new Uint8Array(size);
  let at = 0;
  for (const chunk of chunks) {
    data.set(chunk, at);
    at += chunk.length;
  }
  return data;
}

async function fetchBytes(url) {
  const response = await fetch(url);
  if (!response.ok) {
    throw new Error(`${url}: ${response.status} ${response.statusText}`);
  }
  return new Uint8Array(await response.arrayBuffer());
}

async function replayPage(host, params) {
  const out = $('hashes');
  document.body.classList.add('replay');
  try {
    const url = params.get('records');
    const options = {
      ...parseSize(params.get('size') ?? '', 'size'),
      pitch: params.has('pitch') ? parsePixels(params.get('pitch'), 'pitch', MAX_PITCH) : 0,
      changes: params.getAll('settings-at').map((text) => parseSettingsChange(text, ':', 'settings-at')),
    };
    const records = await readRecordFile(await fetchBytes(url), url, inflateInBrowser);
    checkReplay(options, records.frameCount, { pitch: 'pitch', settingsAt: 'settings-at' });
    host.FS.mkdirTree(`${SCRATCH}/replay`);
    for (const [i, change] of options.changes.entries()) {
      change.path = `${SCRATCH}/replay/profile-${i}.ini`;
      host.FS.writeFile(change.path, await fetchBytes(change.profile));
    }
    const lines = [];
    replay(host, records, options, (text) => lines.push(text));
    out.textContent = lines.join('');
    document.title = 'done';
  } catch (error) {
    out.textContent = `error: ${error.message}\n`;
    document.title = 'error';
  }
}

// ---- settings -----------------------------------------------------------------------------------

class SettingsPanel {
  constructor(host) {
    this.host = host;
    this.section = host.descriptor.displayName; // the profile section is the display name
    this.form = $('settings-form');
    this.inputs = new Map();
  }

  // The profile IndexedDB kept (none the first time: the defaults), loaded into the module.
  async open() {
    const { FS } = this.host;
    FS.mkdirTree(SCRATCH);
    FS.mkdir(PROFILE_FOLDER);
    FS.mount(this.host.module.IDBFS, {}, PROFILE_FOLDER);
    await this.sync(true);
    this.host.loadSettings(PROFILE);
    this.show();
  }

  sync(populate) {
    return new Promise((resolve, reject) =>
      this.host.FS.syncfs(populate, (error) => (error ? reject(error) : resolve())),
    );
  }

  // What the module's saveSettings writes for its current settings.
  savedText() {
    const file = `${SCRATCH}/current.ini`;
    this.host.saveSettings(file);
    return this.host.FS.readFile(file, { encoding: 'utf8' });
  }

  // The controls set to the module's current settings, built on first use from its keys.
  show() {
    const text = this.savedText();
    for (const [key, value] of profileEntries(text, this.section)) {
      this.control(key).set(value);
    }
    $('profile').textContent = this.host.FS.analyzePath(PROFILE).exists
      ? this.host.FS.readFile(PROFILE, { encoding: 'utf8' })
      : '(nothing saved yet: the defaults)';
  }

  control(key) {
    if (this.inputs.has(key)) {
      return this.inputs.get(key);
    }
    const look = CONTROLS[key] ?? { label: key, min: -10, max: 10, step: 0.01 };
    const label = document.createElement('label');
    label.textContent = look.label;
    label.htmlFor = `setting-${key}`;
    const input = document.createElement('input');
    input.id = `setting-${key}`;
    input.name = key;
    const shown = document.createElement('output');
    let entry;
    if (look.flag) {
      input.type = 'checkbox';
      entry = {
        set: (value) => {
          input.checked = Number(value) !== 0;
          shown.textContent = value;
        },
        get: () => (input.checked ? '1' : '0'),
      };
    } else {
      input.type = 'range';
      Object.assign(input, { min: look.min, max: look.max, step: look.step });
      input.addEventListener('input', () => (shown.textContent = input.value));
      entry = {
        set: (value) => {
          input.value = value;
          shown.textContent = value;
        },
        get: () => input.value,
      };
    }
    input.addEventListener('change', () => this.apply().catch(report));
    this.form.append(label, input, shown);
    this.inputs.set(key, entry);
    return entry;
  }

  // The values of the controls through the module's loadSettings, which clamps them, and saved by
  // its saveSettings into the profile IndexedDB keeps.
  async apply() {
    const entries = [...this.inputs].map(([key, entry]) => [key, entry.get()]);
    await this.loadText(profileText(this.section, entries));
  }

  // Loads the profile `text` (a string or bytes) and keeps what the module makes of it.
  async loadText(text) {
    const file = `${SCRATCH}/change.ini`;
    this.host.FS.writeFile(file, text);
    this.host.loadSettings(file);
    await this.keep();
  }

  async defaults() {
    this.host.loadSettings(`${SCRATCH}/no-such-profile.ini`); // a missing file gives the defaults
    await this.keep();
  }

  async keep() {
    this.host.saveSettings(PROFILE);
    await this.sync(false);
    this.show();
  }

  download() {
    const text = this.savedText();
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
    link.download = 'velquorandine.ini';
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  }
}

// ---- sound --------------------------------------------------------------------------------------

// Web Audio's analysis of one source: two AnalyserNodes, left and right, behind a node that
// makes any source stereo (a mono one goes to both sides).
class Analysis {
  constructor() {
    this.context = null;
    this.source = null;
    this.element = null;
  }

  ensureContext() {
    if (!this.context) {
      this.context = new AudioContext();
      this.stereo = new GainNode(this.context, {
        channelCount: 2,
        channelCountMode: 'explicit',
        channelInterpretation: 'speakers',
      });
      const splitter = new ChannelSplitterNode(this.context, { numberOfOutputs: 2 });
      this.stereo.connect(splitter);
      this.sides = [0, 1].map((channel) => {
        const analyser = new AnalyserNode(this.context, { fftSize: FFT_SIZE, smoothingTimeConstant: 0 });
        splitter.connect(analyser, channel);
        return analyser;
      });
      $('picture').dataset.sampleRate = String(this.context.sampleRate);
    }
    return this.context;
  }

  stop() {
    this.source?.disconnect();
    this.source = null;
    this.stream?.getTracks().forEach((track) => track.stop());
    this.stream = null;
  }

  async playFile(file) {
    this.stop();
    const context = this.ensureContext();
    const player = $('player');
    if (!this.element) {
      this.element = context.createMediaElementSource(player);
      this.element.connect(context.destination);
    }
    player.src = URL.createObjectURL(file);
    this.source = this.element;
    this.source.connect(this.stereo);
    await context.resume();
    await player.play();
  }

  async listen() {
    this.stop();
    const context = this.ensureContext();
    this.stream = await navigator.mediaDevices.getUserMedia({ audio: true, video: false });
    this.source = context.createMediaStreamSource(this.stream); // not to the speakers
    this.source.connect(this.stereo);
    await context.resume();
  }

  // Both channels' bins, as bytes, into the analysis record `record` (a view of the module's
  // memory); silence when nothing plays.
  fill(record) {
    const first = record.subarray(FIRST_SPECTRUM_OFFSET, FIRST_SPECTRUM_OFFSET + SPECTRUM_BINS);
    const second = record.subarray(SECOND_SPECTRUM_OFFSET, SECOND_SPECTRUM_OFFSET + SPECTRUM_BINS);
    if (!this.source) {
      first.fill(0);
      second.fill(0);
      return;
    }
    this.sides[0].getByteFrequencyData(first);
    this.sides[1].getByteFrequencyData(second);
  }
}

// ---- the picture --------------------------------------------------------------------------------

function drawLoop(host, analysis) {
  const canvas = $('picture');
  const context2d = canvas.getContext('2d');
  const frame = () => {
    // The canvas's own size on the page, in its pixels.
    const width = Math.max(1, Math.round(canvas.clientWidth));
    const height = Math.max(1, Math.round(canvas.clientHeight));
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    const pixels = host.frame(width, height);
    analysis.fill(host.recordBytes());
    host.render(width, height, width);
    // The words' bytes from the lowest are R, G, B, A with Inverted on, as the canvas takes them.
    const bytes = new Uint8ClampedArray(host.heap.buffer, pixels, width * height * 4);
    context2d.putImageData(new ImageData(bytes, width, height), 0, 0);
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

function report(error) {
  $('status').textContent = `${error.name === 'NotAllowedError' ? 'Not allowed: ' : ''}${error.message}`;
}

async function livePage(host) {
  const settings = new SettingsPanel(host);
  await settings.open();
  const analysis = new Analysis();
  $('audio-file').addEventListener('change', (event) => {
    const [file] = event.target.files;
    if (file) {
      $('status').textContent = `Playing ${file.name}`;
      analysis.playFile(file).catch(report);
    }
  });
  $('microphone').addEventListener('click', () => {
    $('status').textContent = 'Listening to the microphone';
    analysis.listen().catch(report);
  });
  $('stop').addEventListener('click', () => {
    analysis.stop();
    $('player').pause();
    $('status').textContent = '';
  });
  $('defaults').addEventListener('click', () => settings.defaults().catch(report));
  $('download').addEventListener('click', () => settings.download());
  $('profile-file').addEventListener('change', async (event) => {
    const [file] = event.target.files;
    if (file) {
      await settings.loadText(new Uint8Array(await file.arrayBuffer())).catch(report);
      event.target.value = '';
    }
  });
  drawLoop(host, analysis);
  document.body.dataset.ready = 'true';
}

async function start() {
  // velquorandine.js, loaded before this module, defines the factory.
  const host = new ModuleHost(await globalThis.createVelquorandine());
  const params = new URLSearchParams(location.search);
  if (params.has('records')) {
    await replayPage(host, params);
  } else {
    await livePage(host);
  }
}

start().catch((error) => {
  report(error);
  document.title = 'error';
});
