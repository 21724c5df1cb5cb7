// velquorandine-preview: renders the Velquorandine module's pictures from audio, as a media
// player would show them, to PNG pictures, frame folders and videos.
//
//   velquorandine-preview render AUDIO -o OUT [options]
//   velquorandine-preview render --records SONG.vqrec [AUDIO] -o OUT [options]
//   velquorandine-preview analyse AUDIO -o SONG.vqrec [options]
//   velquorandine-preview demo -o OUT [options]
//   velquorandine-preview settings show PROFILE | settings init PROFILE
//   velquorandine-preview play AUDIO | play --demo | listen [--device NAME]
#include <CLI/CLI.hpp>

#include <signal.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "host/analysis/render_plan.h"
#include "host/analysis/section_records.h"
#include "host/cli/analyse_command.h"
#include "host/cli/command_options.h"
#include "host/cli/encoder_options.h"
#include "host/cli/help_examples.h"
#include "host/cli/help_format.h"
#include "host/cli/live_command.h"
#include "host/cli/render_job.h"
#include "host/cli/replay_options.h"
#include "host/cli/suggestions.h"
#include "host/common/program_name.h"
#include "host/common/stop_signals.h"
#include "host/common/terminal_text.h"
#include "host/input/audio_decoder.h"
#include "host/input/audio_input.h"
#include "host/input/clip_source.h"
#include "host/input/demo_signal.h"
#include "host/output/contact_sheet.h"
#include "host/render/analysis_records.h"
#include "host/render/record_file.h"
#include "host/render/setting_overrides.h"
#include "host/render/setting_values.h"
#include "host/render/settings_commands.h"
#include "playerkit/host_error.h"
#include "playerkit/module_loader.h"
#include "playerkit/number_text.h"
#include "playerkit/section_source.h"
#include "playerkit/shown_text.h"
#include "playerkit/user_profile.h"
#include "records/record_fit.h"
#include "safefile/file_size_limit.h"

namespace {

using namespace vq::host;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitSignalBase = 128; // stopped by signal N: 128 + N, as a shell reports it

// What -o makes, for both commands; `sound` names where a video's sound comes from.
std::string outputNotes(const std::string &sound) {
  return R"(
Output, by the name given to -o:
  NAME.mp4, NAME.mkv  H.264 (yuv420p) video with AAC sound )" +
         sound + R"(
  NAME.webm           VP9 video with Opus sound; keeps alpha with --background transparent
  NAME.mov            ProRes 4444 video with AAC sound; keeps alpha with --background transparent
  NAME.nut            the frames at the output size, raw RGBA (width x height x 4 bytes each), with the
                      sound as float PCM: lossless, for frame hashes (ffmpeg -f framemd5)
  NAME.png            one frame (--at TIME, default the middle), or with --sheet N a contact
                      sheet of N frames spread over the track
  FOLDER/             numbered PNG frames, frame_000000.png, ... (an existing folder also works;
                      one holding frames of an earlier render only with --force)
  -                   raw RGBA frames on standard output, width x height x 4 bytes each
  (--null)            render every frame and keep none, to time the render
Every file is written under a temporary name beside it and renamed into place when complete;
Ctrl-C (SIGINT) or SIGTERM stops the render, removes the unfinished file and keeps any earlier
one. No output may be one of the files the render reads. Videos are encoded and muxed in this
program by ffmpeg's libraries (libavcodec, libavformat); no other program is started.

)" + scaleNote() +
         "\n" + frameRateNote() +
         R"(
Timing: frame k is on screen from k/fps to (k+1)/fps, and shows all the sound of that time
(shifted by --offset): 512-sample blocks at 44.1 kHz, the first centred on the frame's start,
step evenly through it at most 256 samples apart, and each bar takes the loudest of them. A
sound on a frame's start shows at full level in that frame. There are ceil(duration * fps)
frames: the last one starts inside the audio, none after it. The frame count and the video's
length are said before the render starts; over --max-frames it does not start.

A section: --start TIME (-ss) and --duration TIME (-t) take that part of the sound, as if the
file held only it: frame 0 is on screen from the start, a video's sound is cut to match, and
--at, --sheet and the frame numbers count from the start. The frames before the start are drawn
unseen first, so the peak markers stand as in a render of the whole song.
Times are )" +
         timeForms() + R"(, as in:
  render song.flac -o chorus.mp4 --start 1:10 --duration 20
)";
}

constexpr const char *kAudioNameNote = R"(
AUDIO is a regular file in a sound or video container that ffmpeg's libraries read (WAV,
FLAC, Ogg, MP3, AAC/M4A, WMA, Matroska, the sound of a video) or a tracker module (.mod, .xm,
.it, .s3m, played by libopenmpt); more than two channels are downmixed to left and right.
Only the file itself is read: playlists (HLS, DASH), concatenation lists, network stream
descriptions (SDP) and image sequences are refused.
An AUDIO name that begins with '-' goes after "--", as in: render -o out.mp4 -- -song.flac
)";

// Shared by render, demo and analyse, so the wording has to hold for all three. The last literal
// starts its text right after the opening bracket, which puts "The left channel" at the margin
// without an empty line before it.
std::string analysisNotes() {
  return "\nAnalysis: the sound is resampled to 44.1 kHz, so the file's rate does not change the "
         "picture.\n" +
         bandsNote() + levelWindowNote() +
         R"(The left channel drives the bars above the centre row, the right channel those below;
mono drives both.

Colours are read in the order the module's default Inverted=1 writes them (red in the lowest
byte); a profile with Inverted=0 swaps red and blue.)";
}

// A `render` or `demo` command: its options as given on the command line, read into
// RenderOptions by finish().
class RenderCommand {
public:
  RenderCommand(CLI::App &command, const std::string &notes) : set_(command) {
    RenderOptions &options = options_;
    command.add_option("-o,--output", options.output, "Output file or folder, or - (see below)");
    command.add_flag("--null", options.nullOutput, "Render every frame and keep none (no -o)");
    addSizeOption(set_, size_, "Frame size");
    addScaleOptions(set_, options.scale);
    addScaleFilterOption(set_, options.scaleFilter);
    addFrameRateOption(set_, options.fps);
    command.add_option("--pitch", options.pitch,
                       "Pixels from one row's start to the next of the module's frame (default: "
                       "the width it draws)");
    addProfileOption(set_, options.profile, ProfileUse::Existing,
                     "Settings profile, loaded through the module's loadSettings");
    addModuleOption(set_, options.modulePath);
    command.add_option("--background", background_, "Background colour RRGGBB, or 'transparent'")
        ->capture_default_str();
    command.add_flag("--keep-pixels", options.keepPixels,
                     "Draw each frame over the previous one instead of a cleared frame");
    addSectionOptions(set_, options.section);
    addTimeOption(set_, "--at", options.atSeconds,
                  "For a .png: the frame on screen at this time, " + timeForms());
    sheetOption_ =
        command.add_option("--sheet", options.sheet, "For a .png: a contact sheet of N frames");
    command.add_option("--tile-width", options.tileWidth,
                       "With --sheet: the width of each tile in pixels (default " +
                           std::to_string(kDefaultTileWidth) +
                           ", or the frame width if less; the height keeps the frame's shape)");
    addOffsetOption(set_, options.offsetMs);
    addLevelOptions(set_, options.levels);
    addBandsOption(set_, options.bands);
    addSettingOption(set_, options.settings);
    addMaxFramesOption(set_, options.maxFrames, "Refuse a render of more frames");
    command
        .add_option("--png-compression", options.pngCompression,
                    "PNG outputs: zlib level, 0 (none, fastest) to 9 (smallest)")
        ->capture_default_str();
    addEncoderOptions(set_, options.encoder);
    addThreadsOption(set_, options.threads);
    command.add_flag("--force", options.force,
                     "A frame folder: remove the frames of an earlier render first");
    command.add_flag("--stats", options.stats,
                     "Print where the time went: decode, analysis, render, output");
    command.add_flag("-q,--quiet", options.quiet, "No progress bar, no closing line");
    addHashesOption(set_, options.hashesPath);
    addSettingsAtOption(set_, options.settingsAt);
    command.footer(notes);
  }

  // Lets Commands add --records to render alone, and lets runRecords look at which options were
  // given before finish() is called.
  OptionSet &set() { return set_; }

  // After parsing: the options, read and checked. Throws a UsageError.
  RenderOptions finish() {
    set_.finish();
    RenderOptions options = options_;
    options.width = size_.width;
    options.height = size_.height;
    options.background = parseBackground(background_);
    if (sheetOption_->count() > 0) {
      checkSheetTiles(options.sheet); // 0 given is no sheet of none, but a mistake
    }
    checkOptions(options);
    return options;
  }

private:
  OptionSet set_;
  RenderOptions options_;
  FrameSize size_{options_.width, options_.height};
  std::string background_ = "000000";
  CLI::Option *sheetOption_ = nullptr;
};

using Clock = std::chrono::steady_clock;

// From the length `decoder` declares, if it declares one: refuses a --start past the end and a
// render over --max-frames before anything is decoded.
void checkDeclaredLength(const AudioDecoder &decoder, const std::string &audio,
                         const RenderOptions &options) {
  const int64_t declared = decoder.declaredSamples();
  if (declared <= 0) {
    return;
  }
  const double seconds = static_cast<double>(declared) / decoder.sampleRate();
  const SampleRange range = sectionSamples(options.section, decoder.sampleRate());
  if (range.first >= declared) {
    throw UsageError("--start: " + clockText(options.section.startSeconds) +
                     " is past the end of " + audio + ", which lasts " + clockText(seconds));
  }
  checkFrameLimit(
      framesOf(std::min(range.end, declared) - range.first, decoder.sampleRate(), options.fps),
      options.fps, options.maxFrames,
      sectionName(audio, options.section) + " says it lasts " + durationText(seconds) + ", so ");
}

int runRender(RenderCommand &render, const std::string &audio, Clock::time_point started) {
  const RenderOptions options = render.finish();
  {
    // Opened once first, so that a file that cannot be read, or claims to be too long, fails
    // before anything else happens.
    const AudioDecoder decoder(audio);
    checkDeclaredLength(decoder, audio, options);
  }
  const SoundInput sound{audio, [&audio]() -> std::unique_ptr<SampleSource> {
                           return std::make_unique<AudioDecoder>(audio);
                         }};
  const RenderInput input{{audio},
                          [&] { return std::make_unique<AnalysisRecords>(sound, options); },
                          [&] { return sectionOf(sound.open(), options.section); }};
  renderAll(options, input, started);
  return 0;
}

// Warns when the records were made for a taller picture than the module draws now, or from
// another sound than `audio` (when given): its name or its length, as far as the file says it.
// The warnings quote the name the record file holds, shown escaped.
void warnIfRecordsDoNotFit(const RecordFile &records, const std::string &recordsPath,
                           const std::string &audio, const RenderOptions &options) {
  const auto warn = [](const std::optional<std::string> &warning) {
    if (warning) {
      say(std::string(kProgram) + ": warning: " + shownText(*warning));
    }
  };
  warn(vq::records::heightMismatch(records.header(), recordsPath, drawingSizeOf(options).height));
  if (audio.empty()) {
    return;
  }
  const AudioDecoder decoder(audio);
  std::optional<double> seconds;
  if (decoder.declaredSamples() > 0) {
    seconds = static_cast<double>(decoder.declaredSamples()) / decoder.sampleRate();
  }
  warn(vq::records::soundMismatch(records.header(), recordsPath,
                                  std::filesystem::path(audio).filename().string(), seconds));
}

// render --records: the pictures from a record file; a video has sound only when AUDIO is given.
// The analysis options do not apply: the records hold what they were made with.
int runRecords(RenderCommand &render, const std::string &recordsPath, const std::string &audio,
               Clock::time_point started) {
  refuseAnalysisOptions(render.set(), recordsPath);
  RenderOptions options = render.finish();
  // The records, or those of the section --start and --duration take.
  const auto open = [&]() -> std::unique_ptr<RecordSource> {
    auto records = std::make_unique<RecordFile>(recordsPath);
    if (options.section.whole()) {
      return records;
    }
    return std::make_unique<SectionRecords>(std::move(records), options.fps, options.section,
                                            options.keepPixels);
  };
  Section sound; // the part of the sound the frames show
  {
    // Opened once first, so that a file that cannot be read fails before anything else.
    const RecordFile records(recordsPath);
    options.fps = records.frameRate();
    if (!options.quiet) {
      say(records.description());
    }
    warnIfRecordsDoNotFit(records, recordsPath, audio, options);
    if (!options.section.whole()) {
      sound = SectionRecords(std::make_unique<RecordFile>(recordsPath), options.fps,
                             options.section, options.keepPixels)
                  .sound();
    }
  }
  std::vector<std::string> files = {recordsPath};
  if (!audio.empty()) {
    files.push_back(audio);
  }
  const RenderInput input{files,
                          [&]() -> std::unique_ptr<RecordSource> {
                            std::unique_ptr<RecordSource> records = open();
                            checkFrameLimit(records->frameCount(), options.fps, options.maxFrames,
                                            sectionName(recordsPath, options.section) + " holds " +
                                                countText(records->frameCount(), "frame") +
                                                ", so ");
                            return records;
                          },
                          audio.empty() ? std::function<std::unique_ptr<SampleSource>()>()
                                        : [&audio, &sound]() -> std::unique_ptr<SampleSource> {
                            return sectionOf(std::make_unique<AudioDecoder>(audio), sound);
                          }};
  renderAll(options, input, started);
  return 0;
}

// `analyse AUDIO -o SONG.vqrec`: the options of render that shape the records.
class AnalyseCommand {
public:
  explicit AnalyseCommand(CLI::App &app)
      : command_(app.add_subcommand(
            "analyse", "Write the analysis records of every frame of an audio file to a .vqrec "
                       "file, for render --records and velquorandine-replay")),
        set_(*command_) {
    RenderOptions &options = options_;
    command_->add_option("AUDIO", audio_, "Audio file (WAV, FLAC, Ogg, MP3, M4A, ...)")->required();
    command_->add_option("-o,--output", options.output, "The record file to write (.vqrec)")
        ->required();
    addSizeOption(set_, size_,
                  "The size of the render the records are for (the height the module draws "
                  "sets the longest bar)");
    addScaleOptions(set_, options.scale, false);
    addFrameRateOption(set_, options.fps);
    addSectionOptions(set_, options.section);
    addOffsetOption(set_, options.offsetMs);
    addLevelOptions(set_, options.levels);
    addBandsOption(set_, options.bands);
    addMaxFramesOption(set_, options.maxFrames, "Refuse more frames");
    command_->add_flag("-q,--quiet", options.quiet, "No progress bar, no closing line");
    command_->footer("\n" + helpExamples("analyse") + analysisNotes() + "\n\n" + scaleNote());
  }

  bool chosen() const { return command_->parsed(); }

  int run() {
    set_.finish();
    RenderOptions options = options_;
    options.width = size_.width;
    options.height = size_.height;
    if (options.output == kStandardOutputName) {
      throw UsageError("-o: name the record file to write, as in -o song.vqrec");
    }
    const std::string &audio = audio_;
    const SoundInput sound{audio, [&audio]() -> std::unique_ptr<SampleSource> {
                             return std::make_unique<AudioDecoder>(audio);
                           }};
    analyseToFile(audio, sound, options);
    return 0;
  }

private:
  CLI::App *command_;
  OptionSet set_;
  RenderOptions options_;
  FrameSize size_{options_.width, options_.height};
  std::string audio_;
};

int runDemo(RenderCommand &render, Clock::time_point started) {
  const RenderOptions options = render.finish();
  const AudioClip clip = makeDemoSignal();
  const SoundInput sound{"the demo signal", [&clip]() -> std::unique_ptr<SampleSource> {
                           return std::make_unique<ClipSource>(clip);
                         }};
  const RenderInput input{{},
                          [&] { return std::make_unique<AnalysisRecords>(sound, options); },
                          [&] { return sectionOf(sound.open(), options.section); }};
  renderAll(options, input, started);
  return 0;
}

// An empty path means that no module was named on the command line, and the default one is taken.
LoadedModule openModule(const std::string &path) {
  return LoadedModule::open(path.empty() ? defaultModulePath() : path);
}

int runSettingsShow(const std::string &profile, const std::string &modulePath) {
  const LoadedModule module = openModule(modulePath);
  // Checked and loaded before anything is printed.
  const auto settings = loadedSettings(module, profile);
  // Follows the loading, so a profile that cannot be loaded ends with its error alone, without
  // warnings before it.
  warnAboutProfile(profile);
  std::printf("[%s]\n", module.descriptor().displayName);
  // Together with the heading above, this prints the settings in INI form on standard output, one
  // key=value to a line.
  for (const auto &[key, value] : settings) {
    std::printf("%s=%s\n", key.c_str(), value.c_str());
  }
  return 0;
}

int runSettingsInit(const std::string &profile, const std::string &modulePath, bool force) {
  const LoadedModule module = openModule(modulePath);
  // A failure leaves by an exception, so the line below is said only when the profile has been
  // written.
  initProfile(module, profile, force);
  say("wrote the default settings to " + profile);
  return 0;
}

// `settings show PROFILE` and `settings init PROFILE`.
class SettingsCommands {
public:
  explicit SettingsCommands(CLI::App &app) {
    CLI::App *settings = app.add_subcommand("settings", "Show or create a settings profile");
    settings->require_subcommand(1);
    show_ = settings->add_subcommand(
        "show", "Print the seven settings as the module holds them after loading PROFILE");
    init_ = settings->add_subcommand(
        "init", "Write the default settings to a new PROFILE, as a file to edit");
    for (CLI::App *command : {show_, init_}) {
      command->add_option("PROFILE", profile_,
                          "Profile file (INI); without one, the user's profile, which the "
                          "GStreamer element and the Audacious plugin read: velquorandine.ini in "
                          "$XDG_CONFIG_HOME/velquorandine or ~/.config/velquorandine");
      OptionSet &set = sets_.emplace_back(*command);
      addModuleOption(set, modulePath_);
    }
    init_->add_flag("--force", force_, "Write into an existing file");
    show_->footer("\n" + helpExamples("settings show"));
    init_->footer("\n" + helpExamples("settings init"));
  }

  bool chosen() const { return show_->parsed() || init_->parsed(); }

  int run() {
    for (const OptionSet &set : sets_) {
      if (set.command().parsed()) {
        set.finish();
      }
    }
    std::string profile = profile_;
    if (profile.empty()) {
      profile = userProfilePath();
      if (profile.empty()) {
        throw UsageError("PROFILE: none given, and neither XDG_CONFIG_HOME nor HOME names an "
                         "absolute folder for the user's profile");
      }
      if (init_->parsed()) {
        makeProfileFolder(profile);
      }
    }
    return show_->parsed() ? runSettingsShow(profile, modulePath_)
                           : runSettingsInit(profile, modulePath_, force_);
  }

private:
  CLI::App *show_ = nullptr;
  CLI::App *init_ = nullptr;
  // A deque, because emplace_back leaves the elements already in it where they are. A vector could
  // move the first set when the second is added.
  std::deque<OptionSet> sets_;
  std::string profile_;
  std::string modulePath_;
  bool force_ = false;
};

// Every command of the program, added to `app`; after parsing, runs the one given.
class Commands {
public:
  explicit Commands(CLI::App &app)
      : renderCommand_(app.add_subcommand("render", "Render an audio file")),
        render_(*renderCommand_, "\n" + helpExamples("render") +
                                     outputNotes("from the audio file") + kAudioNameNote +
                                     analysisNotes()),
        demoCommand_(
            app.add_subcommand("demo", "Render the built-in synthetic demo signal (about 24 s)")),
        demo_(*demoCommand_, "\n" + helpExamples("demo") + outputNotes("(the demo's own signal)") +
                                 analysisNotes()),
        analyse_(app), settings_(app), play_(app, LiveSource::PlayedFile),
        listen_(app, LiveSource::CaptureDevice) {
    renderCommand_->add_option("AUDIO", audio_,
                               "Audio file (WAV, FLAC, Ogg, MP3, M4A, ...); with --records, the "
                               "sound of a video (optional)");
    addRecordsOption(render_.set(), records_);
  }

  // Throws a HostError, a UsageError or a Stopped; returns the exit status.
  int run(Clock::time_point started) {
    // --records is looked at first, as it changes the meaning of AUDIO from the sound to analyse
    // to the sound of the video. `render --records a.vqrec` is complete without AUDIO, while
    // `render` alone ends as a usage error.
    if (renderCommand_->parsed()) {
      if (!records_.empty()) {
        return runRecords(render_, records_, audio_, started);
      }
      if (audio_.empty()) {
        throw UsageError("render: name the AUDIO file to render, or give --records FILE");
      }
      return runRender(render_, audio_, started);
    }
    if (analyse_.chosen()) {
      return analyse_.run();
    }
    if (demoCommand_->parsed()) {
      return runDemo(demo_, started);
    }
    if (settings_.chosen()) {
      return settings_.run();
    }
    if (play_.chosen()) {
      return play_.run();
    }
    if (listen_.chosen()) {
      return listen_.run();
    }
    // main() requires a subcommand, so the parser has already refused a command line without one.
    // The return covers a command that is added to the app but not handled above.
    return kExitUsage;
  }

private:
  CLI::App *renderCommand_;
  RenderCommand render_;
  CLI::App *demoCommand_;
  RenderCommand demo_;
  AnalyseCommand analyse_;
  SettingsCommands settings_;
  LiveCommand play_;
  LiveCommand listen_;
  std::string audio_;
  std::string records_;
};

// The signals that children and pipes send us: handled so that each failure shows as an error.
void prepareSignals() {
  // A reader of standard output that goes away must surface as a write error, not kill us.
  signal(SIGPIPE, SIG_IGN);
  // A file that meets the file size limit must fail as an error, not kill us mid-file.
  vq::safefile::ignoreFileSizeSignal();
}

// Runs `command`, printing what it throws as the program's last word; returns the exit status.
int reportingFailures(const std::function<int()> &command) {
  // The first handler that matches wins, so the particular types stand before std::exception,
  // which would otherwise take bad_alloc and lose its hint about --size and --sheet.
  try {
    return command();
  } catch (const Stopped &stopped) {
    say(std::string(kProgram) + ": " + stopped.what());
    // SIGINT, number 2, gives 130, and SIGTERM, number 15, gives 143. The message carries no
    // "error:", since a stop was asked for.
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
}

// Parses the command line into `app`'s commands. After --help, --version or a mistake, the
// status to exit with; none when a command is to run. A mistake in the words themselves (a
// mistyped command or option, a word too many) is told in one line each, in the order typed,
// with its likeliest fix; a bad value, by CLI11's own message.
std::optional<int> parseCommandLine(CLI::App &app, int argc, char **argv) {
  // What was typed, with ffmpeg's spellings made ours, for the parser and for the advice alike.
  const std::vector<std::string> arguments = ffmpegSpellings({argv + 1, argv + argc});
  try {
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError &error) {
    if (error.get_exit_code() == 0) {
      return app.exit(error); // --help or --version
    }
    const std::vector<std::string> mistakes = suggestionsFor(app, arguments);
    if (mistakes.empty()) {
      app.exit(error);
    }
    for (const std::string &line : mistakes) {
      say(std::string(kProgram) + ": error: " + line);
    }
    return kExitUsage;
  }
  return std::nullopt;
}

} // namespace

// Frames (a megabyte and more) are mapped and given back whole when freed. glibc's default
// raises that threshold after the first such block is freed, and then keeps the frames freed by
// each thread in that thread's heap: a ProRes render took twice the memory of the ffmpeg
// program for the same encoder (400 MB against 204 MB at 1280x720, at the same speed).
static void keepLargeBlocksMapped() {
#ifdef __GLIBC__
  constexpr int kMappedFrom = 1 << 20;
  mallopt(M_MMAP_THRESHOLD, kMappedFrom);
#endif
}

int main(int argc, char **argv) {
  const Clock::time_point started = Clock::now();
  keepLargeBlocksMapped();
  prepareSignals();
  CLI::App app{"Renders the Velquorandine spectrum analyser from audio: pictures, frame folders "
               "and videos.",
               kProgram};
  app.formatter(wrappingFormatter());
  app.set_version_flag("--version", std::string(kProgram) + " " + VQ_VERSION);
  app.require_subcommand(1);
  Commands commands(app);
  if (const std::optional<int> status = parseCommandLine(app, argc, argv)) {
    return *status;
  }
  catchStopSignals();
  return reportingFailures([&] { return commands.run(started); });
}
