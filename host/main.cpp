// velquorandine-preview: renders the Velquorandine module's pictures from audio, as a media
// player would show them, to PNG pictures, frame folders and videos.
//
//   velquorandine-preview render AUDIO -o OUT [options]
//   velquorandine-preview demo -o OUT [options]
//   velquorandine-preview settings show PROFILE | settings init PROFILE
//   velquorandine-preview play AUDIO | play --demo
#include <CLI/CLI.hpp>

#include <signal.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "host/audio_input.h"
#include "host/demo_signal.h"
#include "host/host_error.h"
#include "host/module_loader.h"
#include "host/play_command.h"
#include "host/render_job.h"
#include "host/scratch_folder.h"
#include "host/settings_commands.h"

namespace {

using namespace vq::host;

// Scripts can tell the two apart: 1 for work that failed, 2 for a command line that was wrong.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr const char *kProgram = "velquorandine-preview";

// Shown below the option list of both `render` and `demo`, so it has to change along with the
// behaviour it describes. By its timing rule, 10.01 s at 30 fps gives ceil(300.3) = 301 frames,
// the last of them starting at 10.0 s.
constexpr const char *kRenderNotes = R"(
Output, by the name given to -o:
  NAME.mp4, NAME.mkv  H.264 (yuv420p) video with AAC sound from the audio file
  NAME.webm           VP9 video with Opus sound; keeps alpha with --background transparent
  NAME.mov            ProRes 4444 video with AAC sound; keeps alpha with --background transparent
  NAME.png            one frame (--at SECONDS, default the middle), or with --sheet N a contact
                      sheet of N frames spread over the track
  FOLDER/             numbered PNG frames, frame_000000.png, ... (an existing folder also works)
Videos are encoded by Debian's ffmpeg program, which must be on PATH. An AUDIO name that
begins with '-' goes after "--", as in: render -o out.mp4 -- -song.flac

Timing: frame k is on screen from k/fps to (k+1)/fps. Its analysis block, 512 samples per
channel, is centred on time k/fps + offset. There are ceil(duration * fps) frames: the last one
starts inside the audio, none after it.

Analysis: each block is Hann-windowed and run through an FFT; FFT bins 0..255 (0 Hz up to half
the sample rate) give the 256 bars. A bin's level in dB (0 dB = a full-scale sine) is mapped
linearly from --db-floor (bar length 0) to --db-ceiling (255 pixels, the longest bar). The left
channel drives the bars above the centre row, the right channel those below; mono drives both.

Colours are read in the order the module's default Inverted=1 writes them (red in the lowest
byte); a profile with Inverted=0 swaps red and blue.)";

// The options that `render` and `demo` share, as given on the command line.
struct RenderCommand {
  // Options that need no conversion are written straight in here by the parser; the texts below
  // are converted in finishOptions.
  RenderOptions options;
  std::string size = "1280x720";
  std::string background = "000000";
  double at = 0.0;
  // Kept so that finishOptions can ask whether the option was given at all, which the value alone
  // does not tell: `--at 0` equals the default.
  CLI::Option *atOption = nullptr;
  CLI::Option *sheetOption = nullptr;
};

// The parser stores references to the fields of `render`, so that object must stay where it is
// until the command line has been parsed. capture_default_str puts the value a field holds at this
// moment into the help, so defaults have to be set before this call.
void addRenderOptions(CLI::App &command, RenderCommand &render) {
  RenderOptions &options = render.options;
  command.add_option("-o,--output", options.output, "Output file or folder (see below)")
      ->required();
  command.add_option("--size", render.size, "Frame size WIDTHxHEIGHT")->capture_default_str();
  command.add_option("--fps", options.fps, "Frames per second")->capture_default_str();
  command.add_option("--pitch", options.pitch,
                     "Pixels from one row's start to the next (default: the width)");
  command.add_option("--profile", options.profile,
                     "Settings profile, loaded through the module's loadSettings");
  command.add_option(
      "--module", options.modulePath,
      "The module library (default: libvelquorandine.so beside this program, else the "
      "installed one)");
  command
      .add_option("--background", render.background, "Background colour RRGGBB, or 'transparent'")
      ->capture_default_str();
  command.add_flag("--keep-pixels", options.keepPixels,
                   "Draw each frame over the previous one instead of a cleared frame");
  render.atOption = command.add_option("--at", render.at, "For a .png: the time in seconds");
  render.sheetOption =
      command.add_option("--sheet", options.sheet, "For a .png: a contact sheet of N frames");
  command
      .add_option("--offset", options.offsetMs,
                  "Shift the picture against the sound, in ms (positive: picture shows later "
                  "sound)")
      ->capture_default_str();
  command.add_option("--db-floor", options.scale.floorDb, "Level in dB that gives no bar")
      ->capture_default_str();
  command
      .add_option("--db-ceiling", options.scale.ceilingDb,
                  "Level in dB that gives the longest bar (255 pixels)")
      ->capture_default_str();
  command.add_flag("-q,--quiet", options.quiet, "No progress bar, no closing line");
  command.footer(kRenderNotes);
}

// Turns the command-line texts into options and checks them all.
RenderOptions finishOptions(RenderCommand &render) {
  // Works on a copy and leaves the parsed command as it was.
  RenderOptions options = render.options;
  const Size size = parseSize(render.size);
  options.width = size.width;
  options.height = size.height;
  options.background = parseBackground(render.background);
  // Without --at, atSeconds keeps its default, and the middle of the track is used as the help
  // says.
  if (render.atOption->count() > 0) {
    options.atSeconds = render.at;
  }
  // Tested only when --sheet was given, so that the default of `sheet` passes while a typed 0 or
  // negative number is refused.
  if (render.sheetOption->count() > 0 && options.sheet < 1) {
    throw UsageError("--sheet: must be 1 to " + std::to_string(kMaxSheetTiles) + ", got " +
                     std::to_string(options.sheet));
  }
  // Comes last, as it needs the converted size, background and time in place.
  checkOptions(options);
  return options;
}

int runRender(RenderCommand &render, const std::string &audio) {
  // The options are checked before the audio is decoded, so a mistake in them is reported without
  // waiting for a long file.
  const RenderOptions options = finishOptions(render);
  const AudioClip clip = readAudioFile(audio);
  // The path goes along with the decoded clip because a video's sound is taken from the file
  // itself.
  renderClip(options, clip, audio);
  return 0;
}

int runDemo(RenderCommand &render) {
  const RenderOptions options = finishOptions(render);
  const AudioClip clip = makeDemoSignal();
  // A video takes its sound from a file: the demo's own, written for the muxer into a private
  // folder that goes again when the render ends, whether it worked or not.
  std::optional<ScratchFolder> scratch;
  // Stays empty for pictures and frame folders, which carry no sound.
  std::string soundtrack;
  if (outputKindOf(options) == OutputKind::Video) {
    // `scratch` belongs to the whole function, so the folder is still there while renderClip reads
    // the soundtrack, and its destructor also runs when renderClip throws.
    scratch.emplace("velquorandine-demo");
    soundtrack = scratch->createFile("soundtrack.wav");
    writeWavFile(soundtrack, clip);
  }
  renderClip(options, clip, soundtrack);
  return 0;
}

LoadedModule openModule(const std::string &path) {
  if (!path.empty()) {
    // The overload with an error code does not throw; a path that cannot be examined counts as
    // missing.
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
      // A wrong path is a usage error with exit status 2, told apart from a library that exists
      // but fails to load. The default path skips this test.
      throw UsageError("--module: the module '" + path + "' does not exist");
    }
  }
  return LoadedModule::open(path.empty() ? defaultModulePath() : path);
}

int runSettingsShow(const std::string &profile, const std::string &modulePath) {
  const LoadedModule module = openModule(modulePath);
  // Section line and key=value pairs go to the standard output in INI form, so the result can be
  // redirected into a file.
  std::printf("[%s]\n", module.descriptor().displayName);
  for (const auto &[key, value] : loadedSettings(module, profile)) {
    std::printf("%s=%s\n", key.c_str(), value.c_str());
  }
  return 0;
}

int runSettingsInit(const std::string &profile, const std::string &modulePath, bool force) {
  const LoadedModule module = openModule(modulePath);
  initProfile(module, profile, force);
  // The notice goes to the standard error, as it is a message and not output.
  std::fprintf(stderr, "wrote the default settings to %s\n", profile.c_str());
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  // A failing ffmpeg closes its input; that must surface as a write error, not kill us.
  signal(SIGPIPE, SIG_IGN);
  // We wait for ffmpeg to learn how it ended. A SIGCHLD ignored by whoever started us (which
  // children inherit) would have the system reap it unasked, and its exit status would be lost.
  signal(SIGCHLD, SIG_DFL);

  CLI::App app{"Renders the Velquorandine spectrum analyser from audio: pictures, frame folders "
               "and videos.",
               kProgram};
  app.set_version_flag("--version", std::string(kProgram) + " " + VQ_VERSION);
  // Exactly one subcommand must be named, so running the program bare is a parse error.
  app.require_subcommand(1);

  // `render` and `demo` each get an object of their own, since both register the same options and
  // would otherwise share values and option pointers. Like the other variables bound below, they
  // live in main until the chosen command has run.
  RenderCommand render;
  std::string audio;
  CLI::App *renderCommand = app.add_subcommand("render", "Render an audio file");
  renderCommand->add_option("AUDIO", audio, "Audio file (WAV, FLAC, Ogg, MP3, ...)")->required();
  addRenderOptions(*renderCommand, render);

  RenderCommand demo;
  CLI::App *demoCommand =
      app.add_subcommand("demo", "Render the built-in synthetic demo signal (about 24 s)");
  addRenderOptions(*demoCommand, demo);

  std::string profile;
  std::string modulePath;
  bool force = false;
  CLI::App *settingsCommand = app.add_subcommand("settings", "Show or create a settings profile");
  // `settings` alone is not enough either: it needs `show` or `init`.
  settingsCommand->require_subcommand(1);
  CLI::App *showCommand = settingsCommand->add_subcommand(
      "show", "Print the seven settings as the module holds them after loading PROFILE");
  CLI::App *initCommand = settingsCommand->add_subcommand(
      "init", "Write the default settings to a new PROFILE, as a file to edit");
  // Both commands can bind the same two variables because only one of them can be chosen in a run.
  for (CLI::App *command : {showCommand, initCommand}) {
    command->add_option("PROFILE", profile, "Profile file (INI)")->required();
    command->add_option(
        "--module", modulePath,
        "The module library (default: libvelquorandine.so beside this program, else the "
        "installed one)");
  }
  initCommand->add_flag("--force", force, "Write into an existing file");

  // Made before the parse, since it is handed the app to work with; chosen() and run() are asked
  // only afterwards.
  PlayCommand play(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError &error) {
    // --help and --version also arrive as a ParseError, with code 0; exit() prints the text that
    // belongs to the error. The library's various non-zero codes are all turned into 2.
    const int code = app.exit(error);
    return code == 0 ? 0 : kExitUsage;
  }

  try {
    // The values bound above are filled in by now. Each command returns its own exit status and
    // reports failure by throwing to the handlers below.
    if (renderCommand->parsed()) {
      return runRender(render, audio);
    }
    if (demoCommand->parsed()) {
      return runDemo(demo);
    }
    if (showCommand->parsed()) {
      return runSettingsShow(profile, modulePath);
    }
    if (initCommand->parsed()) {
      return runSettingsInit(profile, modulePath, force);
    }
    if (play.chosen()) {
      return play.run();
    }
  } catch (const UsageError &error) {
    // Handlers are tried in order, so this one stands before the general one, which would give
    // status 1.
    std::fprintf(stderr, "%s: error: %s\n", kProgram, error.what());
    return kExitUsage;
  } catch (const std::exception &error) {
    std::fprintf(stderr, "%s: error: %s\n", kProgram, error.what());
    return kExitFailure;
  }
  // Reached only if none of the commands above was chosen.
  return kExitUsage;
}
