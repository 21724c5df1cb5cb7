// The size the module draws at for a picture, and the scaling of its frame up to the picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "host/output/frame_conversion.h"
#include "host/render/frame_scaler.h"
#include "playerkit/drawing_size.h"
#include "tests/support/host.h"
#include "tests/support/sounds.h"

namespace {

using vq::host::DrawingSize;
using vq::host::ScaleAxes;

// The common picture sizes, each with the factor and frame that fill its height.
TEST(DrawingSize, CommonSizesFillTheirHeight) {
  struct Case {
    int32_t width, height;
    DrawingSize drawn;
  };
  const Case cases[] = {
      {1280, 720, {640, 360, 2, 2, 0, 0}},
      {1920, 1080, {960, 540, 2, 2, 0, 0}},
      {2560, 1440, {854, 480, 3, 3, 1, 0}}, // 2562 columns scaled, one cut on each side
      {3840, 2160, {960, 540, 4, 4, 0, 0}},
      {640, 480, {640, 480, 1, 1, 0, 0}}, // the bars fill 480 rows drawn as they are
      {320, 200, {320, 200, 1, 1, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const DrawingSize drawn = vq::host::fillingDrawingSize(c.width, c.height);
    EXPECT_EQ(drawn, c.drawn);
    EXPECT_GE(vq::host::longestBarInPicture(drawn, c.height), 0.85 * (c.height / 2));
  }
}

// For every height: the longest bar reaches 85% of the half height, the factor is the smallest
// that does it, the scaled frame covers the picture with less than a factor to spare, and the
// module's centre row lands on the picture's centre row.
TEST(DrawingSize, EveryHeightTheSmallestFactorThatFills) {
  for (int32_t height = 1; height <= 8192; ++height) {
    SCOPED_TRACE(height);
    const int32_t factor = vq::host::fillingFactor(height);
    ASSERT_GE(factor, 1);
    const DrawingSize drawn = vq::host::drawingSizeAt(1000, height, factor, ScaleAxes::Both);
    const double wanted = 0.85 * (height / 2);
    ASSERT_GE(vq::host::longestBarInPicture(drawn, height), wanted);
    if (factor > 1) {
      const DrawingSize smaller =
          vq::host::drawingSizeAt(1000, height, factor - 1, ScaleAxes::Both);
      ASSERT_LT(vq::host::longestBarInPicture(smaller, height), wanted);
    }
    const int32_t scaledHeight = drawn.height * drawn.factorY;
    ASSERT_GE(scaledHeight - drawn.cropTop, height);
    ASSERT_LT(scaledHeight - height, factor);
    // the first picture row of the centre row's block is the picture's centre row, or within the
    // half factor that an odd excess leaves
    const int32_t centreBlock = (drawn.height / 2) * drawn.factorY - drawn.cropTop;
    ASSERT_LE(std::abs(centreBlock - height / 2), factor);
  }
}

TEST(DrawingSize, FactorsGivenAndTheAxes) {
  struct Case {
    int32_t width, height;
    vq::host::ScaleChoice choice;
    DrawingSize drawn;
  };
  const Case cases[] = {
      {1920, 1080, {0, ScaleAxes::Vertical}, {1920, 540, 1, 2, 0, 0}},
      {3840, 2160, {0, ScaleAxes::Vertical}, {3840, 540, 1, 4, 0, 0}},
      {1920, 1080, {1, ScaleAxes::Both}, {1920, 1080, 1, 1, 0, 0}}, // pixel for pixel
      {1920, 1080, {3, ScaleAxes::Both}, {640, 360, 3, 3, 0, 0}},
      {100, 101, {2, ScaleAxes::Both}, {50, 51, 2, 2, 0, 0}}, // 102 rows, the odd one cut below
      {7, 5, {3, ScaleAxes::Both}, {3, 2, 3, 3, 1, 0}},       // 9 columns, one cut each side
      {4, 3, {16, ScaleAxes::Both}, {1, 1, 4, 3, 0, 0}},      // kept to the picture's size
      {4, 3, {16, ScaleAxes::Vertical}, {4, 1, 1, 3, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                 std::to_string(c.choice.factor));
    EXPECT_EQ(vq::host::drawingSizeFor(c.width, c.height, c.choice), c.drawn);
  }
}

// Nearest neighbour: every picture pixel is the module pixel whose block covers it, after the
// crop, byte for byte, with and without alpha, over a pitch wider than the frame.
TEST(FrameScaler, NearestMakesExactBlocks) {
  const DrawingSize sizes[] = {
      vq::host::drawingSizeAt(1280, 720, 2, ScaleAxes::Both),
      vq::host::drawingSizeAt(2560, 1440, 3, ScaleAxes::Both), // cropped across
      vq::host::drawingSizeAt(101, 103, 4, ScaleAxes::Both),   // cropped both ways
      vq::host::drawingSizeAt(1920, 1080, 2, ScaleAxes::Vertical),
      vq::host::drawingSizeAt(64, 48, 1, ScaleAxes::Both),
  };
  const int32_t outputs[][2] = {{1280, 720}, {2560, 1440}, {101, 103}, {1920, 1080}, {64, 48}};
  std::mt19937 random(27);
  for (size_t i = 0; i < std::size(sizes); ++i) {
    const DrawingSize &size = sizes[i];
    const int32_t width = outputs[i][0];
    const int32_t height = outputs[i][1];
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const int32_t pitch = size.width + 3;
    std::vector<uint32_t> words(static_cast<size_t>(pitch) * static_cast<size_t>(size.height));
    for (uint32_t &word : words) {
      word = static_cast<uint32_t>(random());
    }
    vq::host::FrameScaler scaler(size, width, height, vq::host::ScaleFilter::Nearest);
    for (const bool withAlpha : {true, false}) {
      const size_t channels = withAlpha ? 4 : 3;
      std::vector<uint8_t> picture;
      scaler.scale(words.data(), pitch, picture, withAlpha);
      ASSERT_EQ(picture.size(),
                static_cast<size_t>(width) * static_cast<size_t>(height) * channels);
      int64_t wrong = 0;
      for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
          const int32_t fromX = (x + size.cropLeft) / size.factorX;
          const int32_t fromY = (y + size.cropTop) / size.factorY;
          const uint32_t word = words[static_cast<size_t>(fromY * pitch + fromX)];
          const uint8_t *const pixel =
              &picture[(static_cast<size_t>(y) * static_cast<size_t>(width) +
                        static_cast<size_t>(x)) *
                       channels];
          for (size_t c = 0; c < channels; ++c) {
            wrong += pixel[c] != static_cast<uint8_t>(word >> (8 * c)) ? 1 : 0;
          }
        }
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

// A video converts the module's frame at the size drawn and enlarges the planes: the same
// Y'CbCr bytes as enlarging the RGBA frame and converting that, wherever it is allowed to.
TEST(FrameConverter, EnlargingAfterConversionGivesTheSameBytes) {
  struct Case {
    DrawingSize size;
    int32_t width;
    int32_t height;
    bool exact; // whether each 2x2 block of the picture is one module pixel
  };
  const Case cases[] = {
      {vq::host::drawingSizeAt(1280, 720, 2, ScaleAxes::Both), 1280, 720, true},
      {vq::host::drawingSizeAt(3840, 2160, 4, ScaleAxes::Both), 3840, 2160, true},
      {vq::host::drawingSizeAt(1000, 562, 2, ScaleAxes::Both), 1000, 562, true},
      {vq::host::drawingSizeAt(1002, 566, 4, ScaleAxes::Both), 1002, 566, false}, // odd crops
      {vq::host::drawingSizeAt(2560, 1440, 3, ScaleAxes::Both), 2560, 1440, false},
      {vq::host::drawingSizeAt(1920, 1080, 2, ScaleAxes::Vertical), 1920, 1080, false},
  };
  std::mt19937 random(3);
  for (const Case &c : cases) {
    for (const AVPixelFormat layout : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVA420P}) {
      SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                   std::to_string(c.size.factorX) + "x" + std::to_string(c.size.factorY) +
                   " crop " + std::to_string(c.size.cropLeft) + "," +
                   std::to_string(c.size.cropTop) +
                   (layout == AV_PIX_FMT_YUVA420P ? " with alpha" : ""));
      ASSERT_EQ(vq::host::FrameConverter::enlargesExactly(c.size, layout), c.exact);
      if (!c.exact) {
        continue;
      }
      // Bars and markers of a few colours, noise, and every alpha: edges at every position.
      std::vector<uint32_t> words(static_cast<size_t>(c.size.width) *
                                  static_cast<size_t>(c.size.height));
      for (size_t i = 0; i < words.size(); ++i) {
        words[i] = i % 3 == 0 ? static_cast<uint32_t>(random())
                              : 0xff00c040u + static_cast<uint32_t>(i / 97 % 5);
      }
      std::vector<uint8_t> drawn(words.size() * 4);
      for (size_t i = 0; i < words.size(); ++i) {
        for (size_t channel = 0; channel < 4; ++channel) {
          drawn[i * 4 + channel] = static_cast<uint8_t>(words[i] >> (8 * channel));
        }
      }
      std::vector<uint8_t> enlarged;
      vq::host::FrameScaler scaler(c.size, c.width, c.height, vq::host::ScaleFilter::Nearest);
      scaler.scale(words.data(), c.size.width, enlarged, true);

      AVFrame *const before = vq::host::allocateFrame(c.width, c.height, layout);
      AVFrame *const after = vq::host::allocateFrame(c.width, c.height, layout);
      vq::host::FrameConverter(c.width, c.height, layout).convert(enlarged, *before);
      vq::host::FrameConverter(c.size, c.width, c.height, layout).convert(drawn, *after);
      const int planes = layout == AV_PIX_FMT_YUVA420P ? 4 : 3;
      for (int plane = 0; plane < planes; ++plane) {
        const bool chroma = plane == 1 || plane == 2;
        const int32_t width = chroma ? c.width / 2 : c.width;
        const int32_t height = chroma ? c.height / 2 : c.height;
        int64_t differ = 0;
        for (int32_t y = 0; y < height; ++y) {
          for (int32_t x = 0; x < width; ++x) {
            differ += before->data[plane][y * before->linesize[plane] + x] !=
                              after->data[plane][y * after->linesize[plane] + x]
                          ? 1
                          : 0;
          }
        }
        EXPECT_EQ(differ, 0) << "plane " << plane;
      }
      AVFrame *freed = before;
      av_frame_free(&freed);
      freed = after;
      av_frame_free(&freed);
    }
  }
}

// The smooth filter keeps a flat area flat and blends across an edge, where nearest neighbour
// has none but the two colours.
TEST(FrameScaler, SmoothBlendsEdgesOnly) {
  const DrawingSize size = vq::host::drawingSizeAt(64, 64, 4, ScaleAxes::Both);
  std::vector<uint32_t> words(static_cast<size_t>(size.width) * static_cast<size_t>(size.height));
  for (int32_t y = 0; y < size.height; ++y) {
    for (int32_t x = 0; x < size.width; ++x) {
      words[static_cast<size_t>(y * size.width + x)] =
          x < size.width / 2 ? 0xFF000000u : 0xFFFFFFFFu;
    }
  }
  vq::host::FrameScaler scaler(size, 64, 64, vq::host::ScaleFilter::Smooth);
  std::vector<uint8_t> picture;
  scaler.scale(words.data(), size.width, picture, false);
  ASSERT_EQ(picture.size(), size_t{64 * 64 * 3});
  const auto green = [&](int32_t x, int32_t y) {
    return picture[static_cast<size_t>((y * 64 + x) * 3 + 1)];
  };
  EXPECT_LE(green(4, 30), 1);    // deep in the black half
  EXPECT_GE(green(60, 30), 254); // deep in the white half
  int blended = 0;
  for (int32_t x = 24; x < 40; ++x) {
    blended += green(x, 30) > 16 && green(x, 30) < 239 ? 1 : 0;
  }
  EXPECT_GE(blended, 2);
}

// End to end through the program.
using vq::host::testing::kBlack;
using vq::host::testing::Picture;
using vq::host::testing::ProgramRun;
using vq::host::testing::readPng;

// A real song of Debian's extremetuxracer-data, which the tests' machines install.
const char *const kSong = "/usr/share/games/etr/music/race1-jt.ogg";

// The rows of the longest upper bar: in each column the run of lit pixels that rises from the
// row above the centre.
int32_t longestUpperBar(const Picture &picture) {
  int32_t longest = 0;
  for (int32_t x = 0; x < picture.width; ++x) {
    int32_t y = picture.height / 2 - 1;
    while (y >= 0 && !(picture.rgb(x, y) == kBlack)) {
      --y;
    }
    longest = std::max(longest, picture.height / 2 - 1 - y);
  }
  return longest;
}

class ScaledRender : public vq::host::testing::HostTest {
protected:
  void SetUp() override {
    HostTest::SetUp();
    const vq::host::AudioClip clip = vq::host::testing::music(44100, 3.0);
    vq::host::testing::writeWav(path("music.wav"), 44100, {clip.left, clip.right});
  }
  ProgramRun ok(const std::vector<std::string> &arguments) {
    ProgramRun run = preview(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    return run;
  }
};

// At the common video sizes the longest bar reaches 85% of the half height: on a sound whose
// bars all stand at full length (a decibel window far below it), and on a real song with the
// window its loudness places.
TEST_F(ScaledRender, LongestBarFillsTheHalfHeight) {
  struct Case {
    const char *size;
    int32_t height;
  };
  const Case cases[] = {
      {"1280x720", 720}, {"1920x1080", 1080}, {"2560x1440", 1440}, {"3840x2160", 2160}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    ok({"render", "music.wav", "--size", c.size, "--db-floor", "-140", "--db-ceiling", "-120",
        "--at", "1.5", "-o", "full.png", "-q"});
    EXPECT_GE(longestUpperBar(readPng(path("full.png"))), 0.85 * (c.height / 2));
  }
  if (!std::filesystem::exists(kSong)) {
    GTEST_SKIP() << kSong << " is missing (Debian's extremetuxracer-data)";
  }
  for (const Case &c : {cases[1], cases[3]}) {
    SCOPED_TRACE(std::string("the song at ") + c.size);
    int32_t longest = 0;
    // two loud moments of the song (frames 368 and 1109 at 30 fps)
    for (const char *at : {"12.27", "36.97"}) {
      ok({"render", kSong, "--size", c.size, "--at", at, "-o", "song.png", "-q"});
      longest = std::max(longest, longestUpperBar(readPng(path("song.png"))));
    }
    EXPECT_GE(longest, 0.85 * (c.height / 2));
  }
}

// The output is the module's own frame, drawn at the smaller size, in exact blocks: each
// pixel of the picture is the pixel of the frame drawn with --scale 1 at the module's size.
TEST_F(ScaledRender, OutputIsTheModulesFrameInExactBlocks) {
  struct Case {
    const char *size;
    std::vector<std::string> options;
    const char *drawn;
    int32_t factorX, factorY, cropLeft, cropTop;
  };
  const Case cases[] = {
      {"1920x1080", {}, "960x540", 2, 2, 0, 0},
      {"1920x1080", {"--scale-axes", "vertical"}, "1920x540", 1, 2, 0, 0},
      {"2560x1440", {}, "854x480", 3, 3, 1, 0},
      {"1280x720", {"--scale", "3", "--background", "transparent"}, "427x240", 3, 3, 0, 0},
      {"101x103", {"--scale", "4"}, "26x26", 4, 4, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.size) + " drawn at " + c.drawn);
    std::vector<std::string> big = {"render", "music.wav", "--size",  c.size, "--at",
                                    "1.5",    "-o",        "big.png", "-q"};
    big.insert(big.end(), c.options.begin(), c.options.end());
    ok(big);
    std::vector<std::string> small = {"render", "music.wav", "--size", c.drawn,     "--scale", "1",
                                      "--at",   "1.5",       "-o",     "small.png", "-q"};
    if (c.options.size() > 2) {
      small.insert(small.end(), c.options.begin() + 2, c.options.end());
    }
    ok(small);
    const Picture picture = readPng(path("big.png"));
    const Picture frame = readPng(path("small.png"));
    ASSERT_EQ(picture.channels, frame.channels);
    ASSERT_EQ(std::to_string(picture.width) + "x" + std::to_string(picture.height), c.size);
    int64_t wrong = 0;
    for (int32_t y = 0; y < picture.height; ++y) {
      for (int32_t x = 0; x < picture.width; ++x) {
        const int32_t fromX = (x + c.cropLeft) / c.factorX;
        const int32_t fromY = (y + c.cropTop) / c.factorY;
        wrong += picture.rgb(x, y) == frame.rgb(fromX, fromY) &&
                         picture.alpha(x, y) == frame.alpha(fromX, fromY)
                     ? 0
                     : 1;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// Hashes are of the frames the module drew, whose size their header and the closing line name;
// records made for a picture size hold the bars of the height the module draws for it, so the
// render from them and the replay program, given the same size, hash the same frames.
TEST_F(ScaledRender, HashesRecordsAndClosingLineNameTheDrawnSize) {
  struct Case {
    const char *size;
    const char *drawn;
    const char *closing;
  };
  const Case cases[] = {
      {"1920x1080", "960x540", "the module drew 960x540, scaled 2x to 1920x1080"},
      {"1280x720", "640x360", "the module drew 640x360, scaled 2x to 1280x720"},
      {"320x200", "320x200", "the module drew 320x200"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    const ProgramRun run =
        ok({"render", "music.wav", "--size", c.size, "--null", "--hashes", "scaled.txt"});
    EXPECT_NE(run.err.find(c.closing), std::string::npos) << run.err;
    if (std::string(c.size) == c.drawn) {
      EXPECT_EQ(run.err.find("scaled"), std::string::npos) << run.err;
    }
    const std::string hashes = vq::host::testing::readFile(dir / "scaled.txt");
    EXPECT_NE(hashes.find(std::string("#dimensions 0: ") + c.drawn + "\n"), std::string::npos);
    ok({"render", "music.wav", "--size", c.drawn, "--scale", "1", "--null", "-q", "--hashes",
        "drawn.txt"});
    EXPECT_TRUE(vq::host::testing::readFile(dir / "drawn.txt") == hashes) << "drawn at the size";
    ok({"analyse", "music.wav", "--size", c.size, "-o", "music.vqrec", "-q"});
    ok({"render", "--records", "music.vqrec", "--size", c.size, "--null", "-q", "--hashes",
        "records.txt"});
    EXPECT_TRUE(vq::host::testing::readFile(dir / "records.txt") == hashes) << "from the records";
#ifdef VQ_REPLAY_PATH
    // the replay program takes the picture's size as render does, or the drawn one at --scale 1
    for (const std::vector<std::string> &size :
         {std::vector<std::string>{"--size", c.size},
          std::vector<std::string>{"--size", c.drawn, "--scale", "1"}}) {
      std::vector<std::string> arguments = {"music.vqrec"};
      arguments.insert(arguments.end(), size.begin(), size.end());
      const ProgramRun replay = vq::host::testing::runIn(dir, VQ_REPLAY_PATH, arguments);
      EXPECT_EQ(replay.status, 0) << replay.err;
      EXPECT_TRUE(replay.out == hashes) << "by the replay program at " << size[1];
    }
#endif
  }
}

// Records are for the height the module draws: made for 1920x1080 (drawn 540 rows high, bars
// up to 255 rows) they fit 1920x1080 and 640x540, and drawn for 1280x720 (360 rows) they are
// cut flat, which is said.
TEST_F(ScaledRender, RecordsWarnWhenTheModuleDrawsThemLower) {
  ok({"analyse", "music.wav", "--size", "1920x1080", "-o", "music.vqrec", "-q"});
  struct Case {
    const char *size;
    bool warned;
  };
  for (const Case c : {Case{"1920x1080", false}, Case{"640x540", false}, Case{"1280x720", true}}) {
    SCOPED_TRACE(c.size);
    const ProgramRun run = ok({"render", "--records", "music.vqrec", "--size", c.size, "--null"});
    EXPECT_EQ(run.err.find("drawn 360 rows high, bars longer than 180 rows are cut flat") !=
                  std::string::npos,
              c.warned)
        << run.err;
  }
}

TEST_F(ScaledRender, BadScaleOptionsAreRefused) {
  struct Case {
    std::vector<std::string> options;
    const char *message;
  };
  const Case cases[] = {
      {{"--scale", "0"}, "--scale: '0' is neither auto nor a whole factor 1 to 16"},
      {{"--scale", "17"}, "--scale: '17' is neither auto nor a whole factor 1 to 16"},
      {{"--scale", "2.5"}, "--scale: '2.5' is neither auto nor a whole factor 1 to 16"},
      {{"--scale-axes", "diagonal"}, "--scale-axes: 'diagonal' is neither both nor vertical"},
      {{"--scale-filter", "blur"}, "--scale-filter: 'blur' is neither nearest nor smooth"},
      {{"--pitch", "959"}, "--pitch: must be at least the width the module draws (960)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options[0] + " " + c.options[1]);
    std::vector<std::string> arguments = {"render", "music.wav", "--size", "1920x1080", "--null"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProgramRun run = preview(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // a pitch of the drawn width is taken
  ok({"render", "music.wav", "--size", "1920x1080", "--pitch", "960", "--null", "-q"});
}

} // namespace
