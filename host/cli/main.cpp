// velquorandine-preview: renders the Velquorandine module's pictures from audio, as a media
// player would show them, to PNG pictures, frame folders and videos.
//
//   velquorandine-preview render AUDIO -o OUT [options]
//   velquorandine-preview demo -o OUT [options]
//   velquorandine-preview settings show PROFILE | settings init PROFILE
//   velquorandine-preview play AUDIO | play --demo
#include <CLI/CLI.hpp>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <system_error>

#include "host/analysis/render_plan.h"
#include "host/cli/play_command.h"
#include "host/cli/render_job.h"
#include "host/cli/suggestions.h"
#include "host/common/host_error.h"
#include "host/common/scratch_folder.h"
#include "host/common/stop_signals.h"
#include "host/common/terminal_text.h"
#include "host/common/write_failure.h"
#include "host/input/audio_decoder.h"
#include "host/input/audio_input.h"
#include "host/input/clip_source.h"
#include "host/input/demo_signal.h"
#include "host/output/contact_sheet.h"
#include "host/render/analysis_records.h"
#include "host/render/module_loader.h"
#include "host/render/module_settings.h"
#include "host/render/setting_values.h"
#include "host/render/settings_commands.h"

namespace {

using namespace vq::host;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitSignalBase = 128; // stopped by signal N: 128 + N, as a shell reports it
constexpr const char *kProgram = "velquorandine-preview";

// What -o makes, for both commands; `sound` names where a video's sound comes from.
std::string outputNotes(const std::string &sound) {
  return R"(
Output, by the name given to -o:
  NAME.mp4, NAME.mkv  H.264 (yuv420p) video with AAC sound )" +
         sound + R"(
  NAME.webm           VP9 video with Opus sound; keeps alpha with --background transparent
  NAME.mov            ProRes 4444 video with AAC sound; keeps alpha with --background transparent
  NAME.png            one frame (--at SECONDS, default the middle), or with --sheet N a contact
                      sheet of N frames spread over the track
  FOLDER/             numbered PNG frames, frame_000000.png, ... (an existing folder also works;
                      one holding frames of an earlier render only with --force)
  -                   raw RGBA frames on standard output, width x height x 4 bytes each
  (--null)            render every frame and keep none, to time the render
Every file is written under a temporary name beside it and renamed into place when complete;
Ctrl-C (SIGINT) or SIGTERM stops the render, removes the unfinished file and keeps any earlier
one. No output may be one of the files the render reads. Videos are encoded by Debian's ffmpeg
program, which must be on PATH.

--fps takes 30, 30000/1001 or a decimal: with two or more decimals, a value that is
M * 1000/1001 rounded (23.976, 29.97, 59.94) means M * 1000/1001; any other decimal is exact
(12.5 = 25/2).

Timing: frame k is on screen from k/fps to (k+1)/fps, and shows all the sound of that time
(shifted by --offset): 512-sample blocks at 44.1 kHz, the first centred on the frame's start,
step evenly through it at most 256 samples apart, and each bar takes the loudest of them. A
sound on a frame's start shows at full level in that frame. There are ceil(duration * fps)
frames: the last one starts inside the audio, none after it. The frame count and the video's
length are said before the render starts; over --max-frames it does not start.
)";
}

constexpr const char *kAudioNameNote = R"(
AUDIO is any regular file that ffmpeg's libraries read (WAV, FLAC, Ogg, MP3, AAC/M4A, WMA,
Matroska, the sound of a video); more than two channels are downmixed to left and right.
An AUDIO name that begins with '-' goes after "--", as in: render -o out.mp4 -- -song.flac
)";

constexpr const char *kAnalysisNotes = R"(
Analysis: the sound is resampled to 44.1 kHz, so the file's rate does not change the picture.
--bands log (the default): 256 bands of equal width on a log scale from 20 Hz to 20 kHz (below
500 Hz read from longer 2048-sample blocks). --bands linear: FFT bins 0..255 (0 Hz to 22 kHz in
86 Hz steps), as a media player hands them; with --db-floor -70 --db-ceiling -10 this is the
picture a player shows. A bar's level in dB (0 dB = a full-scale sine) is mapped linearly from
the floor (no bar) to the ceiling (the longest bar: 255 pixels, or unless both levels are given,
half the height of a picture lower than 510). By default the window is placed by the sound's
loudness (EBU R 128): the ceiling 5 dB above it, the floor 60 dB below the ceiling; --db-floor
and --db-ceiling set either by hand. The left channel drives the bars above the centre row, the
right channel those below; mono drives both.

Colours are read in the order the module's default Inverted=1 writes them (red in the lowest
byte); a profile with Inverted=0 swaps red and blue.)";

// The options that `render` and `demo` share, as given on the command line.
struct RenderCommand {
  RenderOptions options;
  std::string size = "1280x720";
  std::string fps = "30";
  std::string background = "000000";
  double at = 0.0;
  std::string bands = "log";
  CLI::Option *atOption = nullptr;
  CLI::Option *sheetOption = nullptr;
  CLI::Option *floorOption = nullptr;
  CLI::Option *ceilingOption = nullptr;
};

void addRenderOptions(CLI::App &command, RenderCommand &render, const std::string &notes) {
  RenderOptions &options = render.options;
  command.add_option("-o,--output", options.output, "Output file or folder, or - (see below)");
  command.add_flag("--null", options.nullOutput, "Render every frame and keep none (no -o)");
  command.add_option("--size", render.size, "Frame size WIDTHxHEIGHT")->capture_default_str();
  command.add_option("--fps", render.fps, "Frames per second: 30, 30000/1001, 29.97")
      ->capture_default_str();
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
  command.add_option("--tile-width", options.tileWidth,
                     "With --sheet: the width of each tile in pixels (default " +
                         std::to_string(kDefaultTileWidth) +
                         ", or the frame width if less; the height keeps the frame's shape)");
  command
      .add_option("--offset", options.offsetMs,
                  "Shift the picture against the sound, in ms (positive: picture shows later "
                  "sound)")
      ->capture_default_str();
  render.floorOption =
      command.add_option("--db-floor", options.scale.floorDb,
                         "Level in dB that gives no bar (default: 60 dB below the ceiling)");
  render.ceilingOption = command.add_option(
      "--db-ceiling", options.scale.ceilingDb,
      "Level in dB that gives the longest bar (default: 5 dB above the loudness)");
  command.add_option("--bands", render.bands, "Frequency axis: log or linear")
      ->capture_default_str();
  command.add_option("--set", options.settings,
                     "A module setting KEY=VALUE (repeatable): Inverted, Enhance, ColouredHighs, "
                     "MinHue, MaxHue, Brightness, Saturation; over --profile");
  command.add_option("--max-frames", options.maxFrames, "Refuse a render of more frames")
      ->capture_default_str();
  command
      .add_option("--png-compression", options.pngCompression,
                  "PNG outputs: zlib level, 0 (none, fastest) to 9 (smallest)")
      ->capture_default_str();
  command.add_flag("--force", options.force,
                   "A frame folder: remove the frames of an earlier render first");
  command.add_flag("--stats", options.stats,
                   "Print where the time went: decode, analysis, render, output");
  command.add_flag("-q,--quiet", options.quiet, "No progress bar, no closing line");
  command.footer(notes);
}

// Turns the command-line texts into options and checks them all.
RenderOptions finishOptions(RenderCommand &render) {
  RenderOptions options = render.options;
  const Size size = parseSize(render.size);
  options.width = size.width;
  options.height = size.height;
  options.background = parseBackground(render.background);
  options.fps = parseFrameRate(render.fps);
  if (render.atOption->count() > 0) {
    options.atSeconds = render.at;
  }
  if (render.sheetOption->count() > 0 && options.sheet < 1) {
    throw UsageError("--sheet: must be 1 to " + std::to_string(kMaxSheetTiles) + ", got " +
                     std::to_string(options.sheet));
  }
  options.floorGiven = render.floorOption->count() > 0;
  options.ceilingGiven = render.ceilingOption->count() > 0;
  if (render.bands == "log") {
    options.bands = Bands::Log;
  } else if (render.bands == "linear") {
    options.bands = Bands::Linear;
  } else {
    throw UsageError("--bands: '" + render.bands + "' is neither log nor linear");
  }
  if (options.maxFrames < 1) {
    throw UsageError("--max-frames: must be 1 or more");
  }
  checkSettingOverrides(options.settings);
  checkOptions(options);
  return options;
}

using Clock = std::chrono::steady_clock;

int runRender(RenderCommand &render, const std::string &audio, Clock::time_point started) {
  const RenderOptions options = finishOptions(render);
  {
    // Opened once first, so that a file that cannot be read, or claims to be too long, fails
    // before anything else happens.
    const AudioDecoder decoder(audio);
    if (decoder.declaredSamples() > 0) {
      checkFrameLimit(
          framesOf(decoder.declaredSamples(), decoder.sampleRate(), options.fps), options.fps,
          options.maxFrames,
          audio + " says it lasts " +
              durationText(static_cast<double>(decoder.declaredSamples()) / decoder.sampleRate()) +
              ", so ");
    }
  }
  const SoundInput sound{audio, [&audio]() -> std::unique_ptr<SampleSource> {
                           return std::make_unique<AudioDecoder>(audio);
                         }};
  const RenderInput input{{audio},
                          [&] { return std::make_unique<AnalysisRecords>(sound, options); },
                          [&] { return audio; }};
  renderAll(options, input, started);
  return 0;
}

int runDemo(RenderCommand &render, Clock::time_point started) {
  const RenderOptions options = finishOptions(render);
  const AudioClip clip = makeDemoSignal();
  // A video takes its sound from a file: the demo's own, written for the muxer into a private
  // folder that goes again when the render ends, whether it worked or not.
  std::optional<ScratchFolder> scratch;
  const SoundInput sound{"the demo signal", [&clip]() -> std::unique_ptr<SampleSource> {
                           return std::make_unique<ClipSource>(clip);
                         }};
  const RenderInput input{{},
                          [&] { return std::make_unique<AnalysisRecords>(sound, options); },
                          [&] {
                            scratch.emplace("velquorandine-demo");
                            const std::string soundtrack = scratch->createFile("soundtrack.wav");
                            writeWavFile(soundtrack, clip);
                            return soundtrack;
                          }};
  renderAll(options, input, started);
  return 0;
}

LoadedModule openModule(const std::string &path) {
  if (!path.empty()) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
      throw UsageError("--module: the module '" + path + "' does not exist");
    }
  }
  return LoadedModule::open(path.empty() ? defaultModulePath() : path);
}

int runSettingsShow(const std::string &profile, const std::string &modulePath) {
  const LoadedModule module = openModule(modulePath);
  // Checked and loaded before anything is printed.
  const auto settings = loadedSettings(module, profile);
  for (const std::string &problem :
       settingProblems(sectionValues(profile, module.descriptor().displayName))) {
    say(std::string(kProgram) + ": warning: " + profile + ": " + problem);
  }
  std::printf("[%s]\n", module.descriptor().displayName);
  for (const auto &[key, value] : settings) {
    std::printf("%s=%s\n", key.c_str(), value.c_str());
  }
  return 0;
}

int runSettingsInit(const std::string &profile, const std::string &modulePath, bool force) {
  const LoadedModule module = openModule(modulePath);
  initProfile(module, profile, force);
  say("wrote the default settings to " + profile);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  const Clock::time_point started = Clock::now();
  // A failing ffmpeg closes its input; that must surface as a write error, not kill us.
  signal(SIGPIPE, SIG_IGN);
  // A file that meets the file size limit must fail as an error, not kill us mid-file.
  ignoreFileSizeSignal();
  // We wait for ffmpeg to learn how it ended. A SIGCHLD ignored by whoever started us (which
  // children inherit) would have the system reap it unasked, and its exit status would be lost.
  signal(SIGCHLD, SIG_DFL);

  CLI::App app{"Renders the Velquorandine spectrum analyser from audio: pictures, frame folders "
               "and videos.",
               kProgram};
  app.set_version_flag("--version", std::string(kProgram) + " " + VQ_VERSION);
  app.require_subcommand(1);

  RenderCommand render;
  std::string audio;
  CLI::App *renderCommand = app.add_subcommand("render", "Render an audio file");
  renderCommand->add_option("AUDIO", audio, "Audio file (WAV, FLAC, Ogg, MP3, M4A, ...)")
      ->required();
  addRenderOptions(*renderCommand, render,
                   outputNotes("from the audio file") + kAudioNameNote + kAnalysisNotes);

  RenderCommand demo;
  CLI::App *demoCommand =
      app.add_subcommand("demo", "Render the built-in synthetic demo signal (about 24 s)");
  addRenderOptions(*demoCommand, demo, outputNotes("(the demo's own signal)") + kAnalysisNotes);

  std::string profile;
  std::string modulePath;
  bool force = false;
  CLI::App *settingsCommand = app.add_subcommand("settings", "Show or create a settings profile");
  settingsCommand->require_subcommand(1);
  CLI::App *showCommand = settingsCommand->add_subcommand(
      "show", "Print the seven settings as the module holds them after loading PROFILE");
  CLI::App *initCommand = settingsCommand->add_subcommand(
      "init", "Write the default settings to a new PROFILE, as a file to edit");
  for (CLI::App *command : {showCommand, initCommand}) {
    command->add_option("PROFILE", profile, "Profile file (INI)")->required();
    command->add_option(
        "--module", modulePath,
        "The module library (default: libvelquorandine.so beside this program, else the "
        "installed one)");
  }
  initCommand->add_flag("--force", force, "Write into an existing file");

  PlayCommand play(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError &error) {
    const int code = app.exit(error);
    for (const std::string &line :
         suggestionsFor(app, std::vector<std::string>(argv + 1, argv + argc))) {
      say(std::string(kProgram) + ": " + line);
    }
    return code == 0 ? 0 : kExitUsage;
  }

  catchStopSignals();
  try {
    if (renderCommand->parsed()) {
      return runRender(render, audio, started);
    }
    if (demoCommand->parsed()) {
      return runDemo(demo, started);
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
  } catch (const Stopped &stopped) {
    say(std::string(kProgram) + ": " + stopped.what());
    return kExitSignalBase + stopped.signal();
  } catch (const UsageError &error) {
    say(std::string(kProgram) + ": error: " + error.what());
    return kExitUsage;
  } catch (const std::bad_alloc &) {
    say(std::string(kProgram) + ": error: out of memory (try a smaller --size, or fewer --sheet "
                                "tiles)");
    return kExitFailure;
  } catch (const std::exception &error) {
    say(std::string(kProgram) + ": error: " + error.what());
    return kExitFailure;
  }
  return kExitUsage;
}
