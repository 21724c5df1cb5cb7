// Runs Clapper itself on the files given and chooses its visualisations one after the other as
// its visualisations button does (the handler the button's list calls, with the name the list
// holds), printing what Clapper lists and each choice; then prints "chosen" and keeps playing
// until it is stopped.
//
//   gjs clapper_choose.js SECONDS_EACH VISUALISATION... -- FILE...
//
// It depends on Clapper 0.5's own code (Debian 12's package): where that code is not as expected
// it prints "clapper_choose: ..." and exits 3.
imports.package.init({
  name: 'com.github.rafostar.Clapper',
  version: '0.5.2',
  prefix: '/usr',
  libdir: '/usr/lib/x86_64-linux-gnu',
});
const { GLib, Gio } = imports.gi;

const split = ARGV.indexOf('--');
const seconds = Number(ARGV[0]);
const choices = ARGV.slice(1, split);
const files = ARGV.slice(split + 1);

function giveUp(why) {
  print('clapper_choose: ' + why);
  imports.system.exit(3);
}

let step = 0;
GLib.timeout_add(GLib.PRIORITY_DEFAULT, seconds * 1000, () => {
  const app = Gio.Application.get_default();
  const window = app ? app.active_window : null;
  if (!window) return GLib.SOURCE_CONTINUE;
  const widget = window.get_child();
  if (!widget || !widget.controls || !widget.controls._handleVisualizationChange)
    giveUp('Clapper has no visualisations handler here (not Clapper 0.5?)');
  if (step === 0) {
    const listed = imports.gi.GstClapper.Clapper.visualizations_get().map(v => v.name);
    print('listed: ' + listed.join(' '));
  }
  if (step < choices.length) {
    print('choose: ' + choices[step]);
    widget.controls._handleVisualizationChange({ activeId: choices[step] });
    step++;
    return GLib.SOURCE_CONTINUE;
  }
  print('chosen');
  return GLib.SOURCE_REMOVE;
});
ARGV.splice(0, ARGV.length, ...files);
imports.package.run(imports.src.main);
