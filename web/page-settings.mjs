// The profile text of the page's settings: what the module's saveSettings wrote, read back as
// keys and values, and the text the page hands loadSettings for the values in its controls.
// The keys, their order and their kinds come from the module's own saves; the page only knows
// how to show them.

// How each key is shown: a flag as a check box, a real as a slider over the range that the
// module's clamp leaves (MaxHue has no lower bound: the slider stops at -6).
export const CONTROLS = {
  Inverted: { label: 'Inverted: pixels as R, G, B, A bytes (off: B, G, R, A)', flag: true },
  Enhance: { label: 'Spread the low bins across the width', flag: true },
  ColouredHighs: { label: 'Peak markers in the gradient colours', flag: true },
  MinHue: { label: 'Hue at the centre (sextants)', min: 0, max: 6, step: 0.05 },
  MaxHue: { label: 'Hue at the edges (sextants)', min: -6, max: 6, step: 0.05 },
  Brightness: { label: 'Brightness', min: 0, max: 1, step: 0.01 },
  Saturation: { label: 'Saturation', min: 0, max: 1, step: 0.01 },
};

// The entries of `section` in `text`, in order, as [key, value] pairs of strings.
export function profileEntries(text, section) {
  const entries = [];
  let inside = false;
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (line.startsWith('[')) {
      inside = line === `[${section}]`;
    } else if (inside && line.includes('=')) {
      const at = line.indexOf('=');
      entries.push([line.slice(0, at).trim(), line.slice(at + 1).trim()]);
    }
  }
  return entries;
}

// A profile holding `entries` ([key, value] pairs) in `section`.
export function profileText(section, entries) {
  return `[${section}]\n${entries.map(([key, value]) => `${key}=${value}\n`).join('')}`;
}
