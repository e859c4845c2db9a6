// The render command run as a user runs it: bad options, unreadable and
// malformed bitmaps and bad output folders each give one line and exit
// status 1; black-only print modes read gray rows; bit-field bitmaps of any
// header form render as the same picture stored plainly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include "testsupport/process.h"
#include "tools/render/bmpfile.h"
#include "tools/render/tests/bmpbuild.h"
#include "tools/render/tests/runrender.h"

namespace {

using rendertest::BmpSpec;
using rendertest::BuildBmp;
using rendertest::RenderRoot;
using rendertest::RunRender;

bool Contains(const rendertest::RenderRun& r, const std::string& text) {
  return r.Text().find(text) != std::string::npos;
}

TEST(RenderCommand, RefusesMalformedBitmapsWithOneLineAndStatusOne) {
  RenderRoot root;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* says;
  };
  auto cut = [](std::vector<uint8_t> b, size_t n) {
    b.resize(n);
    return b;
  };
  BmpSpec wide;
  wide.width = 40000;
  wide.height = 1;
  BmpSpec zero;
  zero.height = 0;
  BmpSpec lying;
  auto lyingBytes = BuildBmp(lying);
  testsupport::PutLe32(lyingBytes, 18, 3000);  // width far past the data
  BmpSpec twoBits;
  twoBits.bits = 2;
  std::vector<Case> cases = {
      {"truncated.bmp", cut(BuildBmp({}), 60), "pixel data cut short"},
      {"lying.bmp", lyingBytes, "pixel data cut short"},
      {"bits.bmp", BuildBmp(twoBits), "2 bits per pixel are not read"},
      {"zero.bmp", BuildBmp(zero), "out of range"},
      {"huge.bmp", cut(BuildBmp(wide), 100), "out of range"},
  };
  for (const Case& c : cases) {
    rendertest::WriteFile(root.Path(c.name), c.bytes);
    const auto r = RunRender({"--input", root.Path(c.name), "--out", root.Path("out")});
    EXPECT_EQ(r.code, 1) << c.name << "\n" << r.Text();
    ASSERT_EQ(r.lines.size(), 1u) << c.name << "\n" << r.Text();
    EXPECT_EQ(r.lines[0].rfind("render: " + root.Path(c.name) + ": ", 0), 0u) << r.lines[0];
    EXPECT_TRUE(Contains(r, c.says)) << c.name << "\n" << r.Text();
  }
}

TEST(RenderCommand, BadInputsOutputsAndOptionsNeverAbort) {
  RenderRoot root;
  std::ofstream(root.Path("file")) << "x";
  std::ofstream(root.Path("empty.bmp")) << "";
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* says;
  } cases[] = {
      {{"--input", "/tmp"}, 1, "is a folder"},
      {{"--input", "/dev/zero"}, 1, "not a regular file"},
      {{"--input", root.Path("missing.bmp")}, 1, "cannot open"},
      {{"--input", root.Path("empty.bmp")}, 1, "empty.bmp: the file is empty (0 bytes), not a bitmap file"},
      {{"--out", root.Path("file")}, 1, "is not a folder"},
      {{"--out", root.Path("file") + "/below"}, 1, "cannot make the folder"},
      {{"--band", "0"}, 2, "usage:"},
      {{"--model", "x"}, 2, "usage:"},
      {{"--no-such-option"}, 2, "usage:"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    if (args[0] != "--out") args.insert(args.end(), {"--out", root.Path("out")});
    const auto r = RunRender(args);
    EXPECT_EQ(r.code, c.code) << args[0] << " " << args[1] << "\n" << r.Text();
    EXPECT_TRUE(Contains(r, c.says)) << r.Text();
  }
}

// A bad option: a line naming it and why, then the usage, status 2.
TEST(RenderCommand, BadOptionsAreNamedBeforeTheUsage) {
  RenderRoot root;
  const struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--bogus"}, "render: unknown option --bogus"},
      {{"--pair", "foo"}, "render: --pair foo: no such library pair (tintmatch or tintmatch4)"},
      {{"--band", "0"}, "render: --band 0: must be 1 or more"},
      {{"--model", "abc"}, "render: --model abc: not a whole number from -32768 to 32767"},
      {{"--resolution", "-360"}, "render: --resolution -360: must be 1 or more"},
      {{"--media"}, "render: --media needs a value"},
  };
  for (const Case& c : cases) {
    const auto r = RunRender(c.args);
    EXPECT_EQ(r.code, 2) << c.args[0];
    ASSERT_GE(r.lines.size(), 2u) << r.Text();
    EXPECT_EQ(r.lines[0], c.says);
    EXPECT_EQ(r.lines[1].rfind("usage: render", 0), 0u) << r.Text();
  }
}

// Every option that takes a value takes it after an equals sign too; a
// flag given a value, an empty value and a bad QZ_RENDER_THREADS are
// refused with one line (and the usage for the options), status 2.
TEST(RenderCommand, OptionsTakeTheirValuesEitherWay) {
  RenderRoot root;
  const std::string out = root.Path("equals");
  const auto r = RunRender({"--input=" + std::string(QZ_SAMPLE_BMP), "--out=" + out, "--band=240", "--model=70",
                            "--media=0", "--media2=0", "--media3=0", "--inkset=1", "--halftone=0", "--resolution=360",
                            "--pair=tintmatch", "--max-pixels=86400"});
  ASSERT_EQ(r.code, 0) << r.Text();
  EXPECT_TRUE(Contains(r, "86400 pixels, 1 band of 240 rows, output kind 4 (type 15), 4 dot planes of 1 bit, "))
      << r.Text();
  EXPECT_TRUE(std::filesystem::exists(out + "/preview.png"));
  const struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--mono=1"}, "render: --mono takes no value (--mono=1)"},
      {{"--model="}, "render: --model needs a value"},
      {{"--model=abc"}, "render: --model abc: not a whole number from -32768 to 32767"},
      {{"--max-pixels", "0"}, "render: --max-pixels 0: not a whole number from 1 to 1073676289"},
      {{"--input-file=x.bmp"}, "render: unknown option --input-file=x.bmp"},
  };
  for (const Case& c : cases) {
    const auto bad = RunRender(c.args);
    EXPECT_EQ(bad.code, 2) << c.args[0];
    ASSERT_GE(bad.lines.size(), 2u) << bad.Text();
    EXPECT_EQ(bad.lines[0], c.says);
    EXPECT_EQ(bad.lines[1].rfind("usage: render", 0), 0u) << bad.Text();
  }
  for (const char* threads : {"abc", "65", "-1"}) {
    setenv("QZ_RENDER_THREADS", threads, 1);
    const auto bad = RunRender({"--out", root.Path("threads")});
    unsetenv("QZ_RENDER_THREADS");
    EXPECT_EQ(bad.code, 2) << threads;
    ASSERT_EQ(bad.lines.size(), 1u) << bad.Text();
    EXPECT_EQ(bad.lines[0], std::string("render: QZ_RENDER_THREADS=") + threads + ": not a whole number from 0 to 64");
    EXPECT_FALSE(std::filesystem::exists(root.Path("threads")));
  }
}

// A run-length file of a few bytes may ask for the largest page a bitmap
// can hold; past the command's bound on pixels (by default more than a
// printer page has) it is refused in one line before anything is decoded.
TEST(RenderCommand, APictureBeyondThePixelBoundIsRefused) {
  RenderRoot root;
  BmpSpec huge;
  huge.width = 32767;
  huge.height = 32767;
  huge.bits = 8;
  huge.compression = 1;
  huge.table = {0xFFFFFF, 0x000000};
  huge.clrUsed = 2;
  huge.stream = {0, 1};  // an end of bitmap at once: every row white
  const std::string path = root.Path("huge.bmp");
  rendertest::WriteFile(path, BuildBmp(huge));
  ASSERT_LT(std::filesystem::file_size(path), 1100u);
  const auto r = RunRender({"--input", path, "--out", root.Path("huge")});
  EXPECT_EQ(r.code, 1) << r.Text();
  ASSERT_EQ(r.lines.size(), 1u) << r.Text();
  EXPECT_EQ(r.lines[0], "render: " + path +
                            ": the picture is 32767 x 32767 = 1073676289 pixels, more than the "
                            "300000000 this command takes (--max-pixels sets the bound)");
  EXPECT_FALSE(std::filesystem::exists(root.Path("huge")));
  // The bound is the option's: the sample (86400 pixels) just within it,
  // and one pixel less refused.
  EXPECT_EQ(RunRender({"--max-pixels", "86400", "--out", root.Path("within")}).code, 0);
  const auto past = RunRender({"--max-pixels", "86399", "--out", root.Path("past")});
  EXPECT_EQ(past.code, 1) << past.Text();
  EXPECT_TRUE(Contains(past, "360 x 240 = 86400 pixels, more than the 86399 this command takes")) << past.Text();
}

// A print mode a library refuses: one line saying which part of the mode
// the library lacks, status 1, and no output folder left behind.
TEST(RenderCommand, RefusedPrintModesNameWhatIsMissing) {
  RenderRoot root;
  const struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      // dotscreen's rows for model 70, medium 0, halftone mode 0 are at 360 dpi.
      {{"--resolution", "720"},
       "render: dotscreen.dll HT2Init refused the print mode (status -128): model 70, medium 0, ink set 1, "
       "halftone mode 0 has no 720 dpi halftoning row; it has rows at 360 dpi"},
      // The table file's modes: halftone modes 0, 2 and 256; 4, 6 and 7 inks.
      {{"--pair", "tintmatch4", "--halftone", "1"},
       "render: tintmatch4.dll WC4Init refused the print mode (status -128): the table file QZPRINT.TBL has "
       "no print mode with halftone mode 1 for media 0, 4 inks at 360 dpi (colour); it has halftone modes "
       "0, 2 and 256 there"},
      {{"--pair", "tintmatch4", "--inkset", "5"},
       "render: tintmatch4.dll WC4Init refused the print mode (status -128): the table file QZPRINT.TBL has "
       "no 5-ink print mode for media 0 at 360 dpi, halftone mode 0 (colour); it has 4, 6 and 7 inks there"},
      {{"--pair", "tintmatch4", "--media", "4"},
       "render: tintmatch4.dll WC4Init refused the print mode (status -138): the table file QZPRINT.TBL has "
       "no print modes for media 4; it has media 0, 1, 2, 3, 5 and 16"},
      // Six inks through the four-plane dither rows: extra1 is the first
      // plane (in ink order) the configuration lacks.
      {{"--inkset", "4"},
       "render: dotscreen.dll does not halftone the extra1 plane of this print mode (nor extra2; HT2Binary "
       "status -128; the configuration has 4 planes)"},
      // Model 34's own tables have rows at 300 and 600 dpi; at 600 dpi its
      // seven inks are those of the error-diffusion modes (halftone mode 1).
      {{"--model", "34"},
       "render: tintmatch.dll WC4Init refused the print mode (status -118): model 34, medium 0, ink set 1, halftone "
       "mode 0 at 360 dpi is not one of its print modes; with the rest as asked it takes 300 and 600 dpi"},
      {{"--model", "34", "--inkset", "4", "--resolution", "600", "--ink-planes"},
       "render: tintmatch.dll WC4Init refused the print mode (status -118): model 34, medium 0, ink set 4, halftone "
       "mode 0 at 600 dpi is not one of its print modes; with the rest as asked it takes halftone mode 1"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string out = root.Path("refused" + std::to_string(n++));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--out", out});
    const auto r = RunRender(args);
    EXPECT_EQ(r.code, 1) << r.Text();
    ASSERT_EQ(r.lines.size(), 1u) << r.Text();
    EXPECT_EQ(r.lines[0], c.says);
    EXPECT_FALSE(std::filesystem::exists(out)) << out;
  }
}

// Colour-matched RGB through either pair: the default print mode's input
// curve and hue tables are neutral, so the picture is the sample again, to
// within the rounding of the curves (2 levels).
TEST(RenderCommand, ColourMatchedRgbGivesTheSampleBack) {
  RenderRoot root;
  render::BmpReader sample;
  std::string error;
  ASSERT_TRUE(sample.Open(QZ_SAMPLE_BMP, &error)) << error;
  const render::BmpInfo& info = sample.info();
  std::vector<uint8_t> rows(static_cast<size_t>(info.height) * info.rowBytes);
  ASSERT_TRUE(sample.ReadRows(0, info.height, rows.data(), &error)) << error;
  for (const char* pair : {"tintmatch", "tintmatch4"}) {
    const std::string out = root.Path(std::string("rgb-") + pair);
    const auto r = RunRender({"--pair", pair, "--rgb", "--out", out});
    ASSERT_EQ(r.code, 0) << r.Text();
    EXPECT_TRUE(Contains(r, "output kind 3 (type 5), colour-matched RGB")) << r.Text();
    rendertest::Picture got;
    ASSERT_TRUE(rendertest::ReadPng(out + "/preview.png", &got));
    ASSERT_EQ(got.width, info.width);
    ASSERT_EQ(got.height, info.height);
    int off = 0;
    for (int y = 0; y < info.height; ++y) {
      for (int x = 0; x < info.width; ++x) {
        for (int ch = 0; ch < 3; ++ch) {
          const int want = rows[static_cast<size_t>(y) * info.rowBytes + 3 * x + (2 - ch)];
          off += std::abs(got.At(x, y, ch) - want) > 2;
        }
      }
    }
    EXPECT_EQ(off, 0) << pair << ": channels more than 2 levels from the sample";
  }
}

// A colour library that answers 0 to a conversion it does not make is
// caught before any picture is written.
TEST(RenderCommand, AConversionThatWritesNothingIsAFailure) {
  RenderRoot root(std::map<std::string, std::string>{{"tintmatch.dll", SILENT_COLOUR_LIBRARY}});
  const std::string out = root.Path("silent");
  const auto r = RunRender({"--rgb", "--out", out});
  EXPECT_EQ(r.code, 1) << r.Text();
  ASSERT_EQ(r.lines.size(), 1u) << r.Text();
  EXPECT_EQ(r.lines[0],
            "render: tintmatch.dll answers 0 but converts nothing from input type 5 to output type 5 "
            "(output kind 3)");
  EXPECT_FALSE(std::filesystem::exists(out));
}

// A gray ramp left to right, 24 bits.
std::vector<uint8_t> GrayRamp(int width, int height) {
  BmpSpec s;
  s.width = width;
  s.height = height;
  s.row = [width](int32_t) {
    std::vector<uint8_t> r;
    for (int x = 0; x < width; ++x) {
      const uint8_t g = static_cast<uint8_t>(255 - x * 255 / (width - 1));
      r.insert(r.end(), {g, g, g});
    }
    return r;
  };
  return BuildBmp(s);
}

TEST(RenderCommand, MonoReadsGrayRowsAndInksThem) {
  RenderRoot root;
  rendertest::WriteFile(root.Path("ramp.bmp"), GrayRamp(64, 4));
  const auto r = RunRender({"--input", root.Path("ramp.bmp"), "--out", root.Path("mono"), "--mono", "--ink-planes"});
  ASSERT_EQ(r.code, 0) << r.Text();
  rendertest::Picture black;
  ASSERT_TRUE(rendertest::ReadPng(root.Path("mono/ink-black.png"), &black));
  // White paper at the left gets no ink, the black end full ink, and the
  // ink never falls along the ramp.
  EXPECT_EQ(black.At(0, 1), 255);
  EXPECT_LT(black.At(63, 1), 64);
  for (int x = 1; x < 64; ++x) EXPECT_LE(black.At(x, 1), black.At(x - 1, 1)) << x;
}

TEST(RenderCommand, BitFieldBitmapsRenderAsTheirPlainForm) {
  RenderRoot root;
  // Eight colours of 0 and 255 only, so 5- and 6-bit fields hold them exactly.
  const uint8_t colours[8][3] = {{0, 0, 0},     {255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                 {255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {255, 255, 255}};
  auto spec = [&](uint16_t bits, uint32_t header, std::vector<uint32_t> masks) {
    BmpSpec s;
    s.width = 8;
    s.height = 3;
    s.bits = bits;
    s.headerSize = header;
    s.compression = masks.empty() ? 0 : 3;
    s.masks = masks;
    s.row = [=](int32_t) {
      std::vector<uint8_t> r;
      for (const auto& c : colours) {
        const uint32_t R = c[0], G = c[1], B = c[2];
        if (bits == 24) {
          r.insert(r.end(), {uint8_t(B), uint8_t(G), uint8_t(R)});
          continue;
        }
        uint32_t v = 0;
        for (int i = 0; i < 3; ++i) {
          const uint32_t m = masks[i];
          const uint32_t full = (i == 0 ? R : i == 1 ? G : B) ? m : 0;
          v |= full;
        }
        for (int k = 0; k < bits / 8; ++k) r.push_back(uint8_t(v >> (8 * k)));
      }
      return r;
    };
    return BuildBmp(s);
  };
  rendertest::WriteFile(root.Path("plain.bmp"), spec(24, 40, {}));
  const std::pair<const char*, std::vector<uint8_t>> forms[] = {
      {"v5-565.bmp", spec(16, 124, {0xF800, 0x07E0, 0x001F})},
      {"v4-bgr16.bmp", spec(16, 108, {0x001F, 0x07E0, 0xF800})},
      {"info-444.bmp", spec(16, 40, {0x0F00, 0x00F0, 0x000F})},
      {"v5-rgb32.bmp", spec(32, 124, {0x000000FF, 0x0000FF00, 0x00FF0000})},
      {"v4-101010.bmp", spec(32, 108, {0x3FF00000, 0x000FFC00, 0x000003FF})},
  };
  ASSERT_EQ(RunRender({"--input", root.Path("plain.bmp"), "--out", root.Path("plain")}).code, 0);
  rendertest::Picture want;
  ASSERT_TRUE(rendertest::ReadPng(root.Path("plain/preview.png"), &want));
  for (const auto& [name, bytes] : forms) {
    rendertest::WriteFile(root.Path(name), bytes);
    const auto r = RunRender({"--input", root.Path(name), "--out", root.Path(std::string(name) + ".out")});
    ASSERT_EQ(r.code, 0) << name << "\n" << r.Text();
    rendertest::Picture got;
    ASSERT_TRUE(rendertest::ReadPng(root.Path(std::string(name) + ".out/preview.png"), &got));
    EXPECT_EQ(got.pixels, want.pixels) << name;
  }
}

// Every file of a folder, by name.
std::map<std::string, std::string> Files(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    files[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// --help and --version on standard output with status 0, wherever they
// stand; the help names every option.
TEST(RenderCommand, HelpAndVersionAnswerOnStandardOutput) {
  RenderRoot root;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"--pair", "tintmatch4", "--help"}, {"-h"}}) {
    testsupport::Child child(RENDER_PATH, args);
    std::string text, line;
    while (child.ReadLine(&line)) text += line + "\n";
    EXPECT_EQ(child.Wait(), 0) << args[0];
    EXPECT_EQ(text.rfind("render: the printer driver's rendering stage", 0), 0u) << text;
    for (const char* option :
         {"--pair", "--input", "--out", "--model", "--media ", "--media2", "--media3", "--inkset", "--halftone",
          "--resolution", "--mono", "--rgb", "--ink-planes", "--band", "--max-pixels", "--help", "--version"}) {
      EXPECT_NE(text.find(std::string("\n  ") + option), std::string::npos) << option;
    }
    EXPECT_NE(text.find("\nExample:\n  render "), std::string::npos) << text;
  }
  testsupport::Child version(RENDER_PATH, {"--version"});
  std::string line;
  ASSERT_TRUE(version.ReadLine(&line));
  EXPECT_EQ(line, "render 0.1");
  EXPECT_EQ(version.Wait(), 0);
  // make_sample too; and an option it does not know writes no file.
  testsupport::Child help(MAKE_SAMPLE_PATH, {"--help"});
  std::string text;
  while (help.ReadLine(&line)) text += line + "\n";
  EXPECT_EQ(help.Wait(), 0);
  for (const char* part : {"OUTPUT.bmp", "WIDTH", "HEIGHT", "--help", "--version"}) {
    EXPECT_NE(text.find(std::string("\n  ") + part), std::string::npos) << part << "\n" << text;
  }
  EXPECT_NE(text.find("\nExample:\n  make_sample "), std::string::npos) << text;
  testsupport::Child sampleVersion(MAKE_SAMPLE_PATH, {"--version"});
  ASSERT_TRUE(sampleVersion.ReadLine(&line));
  EXPECT_EQ(line, "make_sample 0.1");
  EXPECT_EQ(sampleVersion.Wait(), 0);
  const std::string here = std::filesystem::current_path().string();
  std::filesystem::current_path(root.Path(""));
  testsupport::Child bogus("/bin/sh", {"-c", std::string("exec \"") + MAKE_SAMPLE_PATH + "\" --bogus 2>&1"});
  ASSERT_TRUE(bogus.ReadLine(&line));
  EXPECT_EQ(line, "make_sample: unknown option --bogus");
  EXPECT_EQ(bogus.Wait(), 2);
  EXPECT_FALSE(std::filesystem::exists(root.Path("--bogus")));
  std::filesystem::current_path(here);
}

// make_sample says what it could not write, with status 1 and no file left;
// it makes the widest picture the render command reads.
TEST(RenderCommand, MakeSampleSaysWhatItCouldNotWrite) {
  RenderRoot root;
  std::filesystem::create_directory(root.Path("folder"));
  for (const std::string& path : {root.Path("missing/sample.bmp"), root.Path("folder")}) {
    testsupport::Child child("/bin/sh", {"-c", std::string("exec \"") + MAKE_SAMPLE_PATH + "\" \"" + path + "\" 2>&1"});
    std::string line, more;
    ASSERT_TRUE(child.ReadLine(&line)) << path;
    EXPECT_EQ(line.rfind("make_sample: cannot write " + path + ": ", 0), 0u) << line;
    EXPECT_FALSE(child.ReadLine(&more)) << more;
    EXPECT_EQ(child.Wait(), 1) << path;
  }
  EXPECT_FALSE(std::filesystem::exists(root.Path("missing")));
  const std::string wide = root.Path("wide.bmp");
  EXPECT_EQ(testsupport::Child(MAKE_SAMPLE_PATH, {wide, "32767", "2"}).Wait(), 0);
  EXPECT_EQ(std::filesystem::file_size(wide), 54u + 2u * ((32767u * 3u + 3u) & ~3u));
}

// Options that contradict each other: one line naming both, status 2,
// before the bitmap is read (a missing one is not even noticed); one that
// contradicts what the print mode gives: one line, status 1.
TEST(RenderCommand, ContradictoryOptionsAreRefusedBeforeAnythingIsRead) {
  RenderRoot root;
  const struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--mono", "--rgb"},
       "render: --mono and --rgb contradict each other: a black-only print mode has no colour-matched RGB output"},
      {{"--rgb", "--pair", "tintmatch4", "--mono"},
       "render: --mono and --rgb contradict each other: a black-only print mode has no colour-matched RGB output"},
      {{"--ink-planes", "--rgb"},
       "render: --rgb and --ink-planes contradict each other: colour-matched RGB is a picture, with no ink planes"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--input", root.Path("missing.bmp"), "--out", root.Path("out")});
    const auto r = RunRender(args);
    EXPECT_EQ(r.code, 2) << r.Text();
    ASSERT_EQ(r.lines.size(), 1u) << r.Text();
    EXPECT_EQ(r.lines[0], c.says);
    EXPECT_FALSE(std::filesystem::exists(root.Path("out")));
  }
  // A value that reads like one of them is a value: here the bitmap's name.
  const auto named = RunRender({"--mono", "--input", "--rgb", "--out", root.Path("out")});
  EXPECT_EQ(named.code, 1) << named.Text();
  ASSERT_EQ(named.lines.size(), 1u) << named.Text();
  EXPECT_EQ(named.lines[0], "render: cannot open --rgb: No such file or directory");
  // Ink planes of a print mode that tintmatch answers with colour-matched
  // RGB (halftone mode 256): none to write, said in one line.
  const auto inks = RunRender({"--halftone", "256", "--ink-planes", "--out", root.Path("out")});
  EXPECT_EQ(inks.code, 1) << inks.Text();
  ASSERT_EQ(inks.lines.size(), 1u) << inks.Text();
  EXPECT_EQ(inks.lines[0],
            "render: --ink-planes and --halftone 256 contradict each other with tintmatch.dll: it gives "
            "colour-matched RGB in this print mode (output kind 3), with no ink planes");
  EXPECT_FALSE(std::filesystem::exists(root.Path("out")));
}

// What the libraries made of the options: the model's tables, options the
// table-file pair does not read, and an ink set or halftone mode answered
// as another, said exactly when the pictures are those of the other.
TEST(RenderCommand, TheSummarySaysWhatTheLibrariesMadeOfTheOptions) {
  RenderRoot root;
  const auto legacy = RunRender({"--model", "12", "--out", root.Path("model12")});
  ASSERT_EQ(legacy.code, 0) << legacy.Text();
  EXPECT_TRUE(Contains(legacy, "360x360 dpi (model 12: tintmatch.dll's own tables of its legacy models), "))
      << legacy.Text();
  const auto library = RunRender({"--model", "70", "--out", root.Path("model70")});
  EXPECT_TRUE(Contains(library, "360x360 dpi (model 70: the colour tables of tintres059x.dll), ")) << library.Text();
  const auto unread = RunRender({"--pair", "tintmatch4", "--model", "12", "--media2", "23", "--out", root.Path("t4")});
  ASSERT_EQ(unread.code, 0) << unread.Text();
  EXPECT_TRUE(Contains(unread,
                       "360x360 dpi (--model 12 and --media2 23 are not read: the table file's print modes "
                       "have no printer model and no second and third media codes), "))
      << unread.Text();
  const auto plain = RunRender({"--out", root.Path("plain")});
  EXPECT_TRUE(Contains(plain, "360x360 dpi, 360x240 = 86400 pixels")) << plain.Text();
  const struct Case {
    std::vector<std::string> args, other;
    const char* note;
  } cases[] = {
      {{"--halftone", "7"}, {"--halftone", "1"}, " (halftone mode 7 answered as halftone mode 1)"},
      {{"--inkset", "9"}, {"--inkset", "1"}, " (ink set 9 answered as ink set 1)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string out = root.Path("asked" + std::to_string(n)), other = root.Path("other" + std::to_string(n));
    ++n;
    std::vector<std::string> args = c.args, otherArgs = c.other;
    args.insert(args.end(), {"--out", out});
    otherArgs.insert(otherArgs.end(), {"--out", other});
    const auto r = RunRender(args);
    ASSERT_EQ(r.code, 0) << r.Text();
    ASSERT_EQ(RunRender(otherArgs).code, 0);
    EXPECT_EQ(Contains(r, c.note), Files(out) == Files(other)) << r.Text();
  }
}

// A run into a folder of an earlier run of another mode: the pictures of
// the command's naming that this run does not write are removed (and the
// summary says which); nothing else in the folder is touched.
TEST(RenderCommand, StalePicturesOfAnEarlierRunAreRemoved) {
  RenderRoot root;
  const std::string out = root.Path("out");
  ASSERT_EQ(RunRender({"--ink-planes", "--out", out}).code, 0);
  ASSERT_EQ(RunRender({"--out", out}).code, 0);
  std::ofstream(out + "/notes.txt") << "mine";
  std::ofstream(out + "/dots-cyan.png.old") << "mine";
  std::filesystem::create_directory(out + "/ink-cyan.png");  // not a picture
  const auto r = RunRender({"--mono", "--out", out});
  ASSERT_EQ(r.code, 0) << r.Text();
  EXPECT_TRUE(Contains(r,
                       "; removed 3 stale pictures of an earlier run: dots-cyan.png, dots-magenta.png, "
                       "dots-yellow.png"))
      << r.Text();
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(out)) names.insert(e.path().filename().string());
  EXPECT_EQ(names,
            (std::set<std::string>{"dots-black.png", "preview.png", "notes.txt", "dots-cyan.png.old", "ink-cyan.png"}));
  // The ink planes' run had left ink-*.png, which the halftoned run removed.
  const auto again = RunRender({"--mono", "--out", out});
  EXPECT_FALSE(Contains(again, "removed")) << again.Text();
}

// A run that fails in the middle of its page, or is ended by a signal,
// leaves no picture it did not finish: the earlier run's pictures stay as
// they were and no temporary file is left.
TEST(RenderCommand, AFailedOrInterruptedRunLeavesOnlyFinishedPictures) {
  const std::string failing = FAILING_COLOUR_LIBRARY;
  {
    RenderRoot root(std::map<std::string, std::string>{{"tintmatch.dll", failing}});
    const std::string out = root.Path("out");
    std::filesystem::create_directories(out);
    std::ofstream(out + "/preview.png") << "an earlier run's picture";
    const auto r = RunRender({"--rgb", "--out", out});
    EXPECT_EQ(r.code, 1) << r.Text();
    ASSERT_EQ(r.lines.size(), 1u) << r.Text();
    EXPECT_EQ(r.lines[0], "render: conversion of row 38 failed: status -128");
    EXPECT_EQ(Files(out), (std::map<std::string, std::string>{{"preview.png", "an earlier run's picture"}}));
  }
  RenderRoot root;
  // A picture large enough that the run is still writing when it is ended.
  BmpSpec big;
  big.width = 3000;
  big.height = 2000;
  big.row = [](int32_t y) {
    std::vector<uint8_t> r(3000 * 3);
    for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(i * 7 + static_cast<size_t>(y) * 13);
    return r;
  };
  rendertest::WriteFile(root.Path("big.bmp"), BuildBmp(big));
  const std::string out = root.Path("out");
  ASSERT_EQ(RunRender({"--out", out}).code, 0);
  const auto earlier = Files(out);
  testsupport::Child child(RENDER_PATH, {"--input", root.Path("big.bmp"), "--out", out});
  // Once the run's first temporary file is there, it is ended.
  auto temporaries = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(out)) n += e.path().extension() == ".part";
    return n;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (temporaries() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GT(temporaries(), 0) << "the run never started its pictures";
  ASSERT_EQ(kill(child.pid(), SIGTERM), 0);
  EXPECT_EQ(child.Wait(), 128 + SIGTERM) << "the run ended before it was interrupted";
  EXPECT_EQ(temporaries(), 0);
  EXPECT_TRUE(Files(out) == earlier) << "the earlier run's pictures changed";
}

// Links planted where the run's temporary pictures would go by the names
// an earlier form of the command used (the process id, here the shell's,
// which the command keeps by exec) and where preview.png goes: none is
// followed, the outside file stays as it was, and the pictures take their
// names as files of their own.
TEST(RenderCommand, PlantedLinksAreNotFollowed) {
  RenderRoot root;
  const std::string out = root.Path("out");
  const std::string victim = root.Path("victim.txt");
  std::ofstream(victim) << "outside";
  std::filesystem::create_directories(out);
  std::filesystem::create_symlink(victim, out + "/preview.png");
  std::string plant;
  for (const char* name : {"preview.png", "dots-cyan.png", "dots-magenta.png", "dots-yellow.png", "dots-black.png"}) {
    plant += std::string("ln -s \"$1\" \"$2/.render-$$-") + name + ".part\" && ";
  }
  testsupport::Child child("/bin/sh",
                           {"-c", plant + "shift 2 && exec \"$0\" \"$@\"", RENDER_PATH, victim, out, "--out", out});
  std::string line, text;
  while (child.ReadLine(&line)) text += line + "\n";
  ASSERT_EQ(child.Wait(), 0) << text;
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside");
  EXPECT_FALSE(std::filesystem::is_symlink(out + "/preview.png"));
  rendertest::Picture preview;
  EXPECT_TRUE(rendertest::ReadPng(out + "/preview.png", &preview));
  EXPECT_EQ(preview.width, 360);
}

// The commit held at each of its steps (the renames, the removals of stale
// pictures, and after the last) by the test seam, and the run ended there.
// SIGTERM is held off until the folder holds every new picture and no stale
// one; SIGKILL, which nothing holds off, leaves the first renames done and
// the rest of the new pictures under their temporary names.
TEST(RenderCommand, ASignalInTheCommitLeavesOneRunsPictures) {
  RenderRoot root;
  BmpSpec small;
  small.width = 24;
  small.height = 6;
  small.row = [](int32_t y) {
    std::vector<uint8_t> r(24 * 3);
    for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(i * 11 + static_cast<size_t>(y) * 40);
    return r;
  };
  const std::string input = root.Path("small.bmp");
  rendertest::WriteFile(input, BuildBmp(small));
  auto pictures = [](const std::string& dir) {
    std::map<std::string, std::string> named;
    for (const auto& [name, bytes] : Files(dir)) {
      if (name.rfind(".render-", 0) != 0) named[name] = bytes;
    }
    return named;
  };
  auto temporaries = [](const std::string& dir) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.path().extension() == ".part";
    return n;
  };
  // An earlier black-only run and a new colour run (five renames), and the
  // other way round (two renames, three stale pictures removed).
  const std::vector<std::string> mono = {"--mono"}, colour = {};
  int n = 0;
  for (const auto& [before, after] : {std::pair{mono, colour}, std::pair{colour, mono}}) {
    std::map<std::string, std::string> old, fresh;
    for (auto [args, set] : {std::pair{before, &old}, std::pair{after, &fresh}}) {
      const std::string dir = root.Path("reference" + std::to_string(n++));
      args.insert(args.end(), {"--input", input, "--out", dir});
      ASSERT_EQ(RunRender(args).code, 0);
      *set = pictures(dir);
    }
    std::vector<std::string> stale;
    for (const auto& [name, bytes] : old) {
      if (fresh.count(name) == 0) stale.push_back(name);
    }
    const int renames = static_cast<int>(fresh.size());
    const int steps = renames + static_cast<int>(stale.size());
    for (const int signal : {SIGTERM, SIGKILL}) {
      for (int step = 0; step <= steps; ++step) {
        const std::string out = root.Path("commit" + std::to_string(n++));
        std::filesystem::create_directories(out);
        for (const auto& [name, bytes] : old) {
          std::ofstream(out + "/" + name, std::ios::binary) << bytes;
        }
        std::vector<std::string> args = after;
        args.insert(args.end(), {"--input", input, "--out", out});
        testsupport::Child child(RENDER_PATH, args, {{"QZ_RENDER_TEST_COMMIT_PAUSE", std::to_string(step)}});
        std::string line;
        ASSERT_TRUE(child.ReadLine(&line));
        ASSERT_EQ(line, "render: commit step " + std::to_string(step) + " of " + std::to_string(steps));
        ASSERT_EQ(kill(child.pid(), signal), 0);
        EXPECT_EQ(child.Wait(), 128 + signal);
        const auto got = pictures(out);
        const std::string at = "step " + std::to_string(step) + " of " + std::to_string(steps) +
                               (signal == SIGTERM ? ", SIGTERM" : ", SIGKILL");
        if (signal == SIGTERM) {
          EXPECT_TRUE(got == fresh) << at;
          EXPECT_EQ(temporaries(out), 0) << at;
          continue;
        }
        // SIGKILL: `step` renames done (all of them from step `renames` on),
        // then the stale pictures removed one by one.
        const int named = std::min(step, renames);
        int newer = 0;
        for (const auto& [name, bytes] : got) {
          const bool isNew = fresh.count(name) != 0 && fresh.at(name) == bytes;
          EXPECT_TRUE(isNew || (old.count(name) != 0 && old.at(name) == bytes)) << at << ": " << name;
          newer += isNew && (old.count(name) == 0 || old.at(name) != bytes);
        }
        const int changed = [&] {
          int c = 0;
          for (const auto& [name, bytes] : fresh) c += old.count(name) == 0 || old.at(name) != bytes;
          return c;
        }();
        if (step == 0) {
          EXPECT_TRUE(got == old) << at;
        }
        if (step >= renames) {
          EXPECT_EQ(newer, changed) << at;
          EXPECT_EQ(got.size(), fresh.size() + stale.size() - static_cast<size_t>(step - renames)) << at;
        }
        EXPECT_EQ(temporaries(out), renames - named) << at;
      }
    }
  }
}

TEST(RenderCommand, DotPicturesKeepTheirBitsAndTheThreadsChangeNoByte) {
  RenderRoot root;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int bits;
    bool palette;
    std::set<int> values;  // a code c shows as 255 - c x 255 / the largest code
  };
  const Case cases[] = {
      {"dither", {}, 1, false, {0, 255}},
      {"diffusion",
       {"--model", "66", "--media", "2", "--resolution", "720", "--halftone", "1"},
       2,
       false,
       {0, 85, 170, 255}},
      // Three levels in two bits: the grays through a palette.
      {"three", {"--pair", "tintmatch4", "--media", "2", "--resolution", "720"}, 2, true, {0, 128, 255}},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> first;
    for (const char* threads : {"0", "3"}) {
      setenv("QZ_RENDER_THREADS", threads, 1);
      const std::string out = root.Path(std::string(c.name) + threads);
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {"--out", out, "--band", "8"});
      const auto r = RunRender(args);
      unsetenv("QZ_RENDER_THREADS");
      ASSERT_EQ(r.code, 0) << c.name << "\n" << r.Text();
      EXPECT_TRUE(Contains(r, "Mpixel/s in the libraries, ")) << r.Text();
      EXPECT_TRUE(Contains(r, "Mpixel/s in all with the pictures written; pictures in " + out)) << r.Text();
      const auto files = Files(out);
      EXPECT_EQ(files.size(), 5u) << c.name;
      if (first.empty()) {
        first = files;
      } else {
        EXPECT_TRUE(files == first) << c.name << ": the bytes differ with writing threads";
      }
      for (const char* ink : {"cyan", "magenta", "yellow", "black"}) {
        const std::string path = out + "/dots-" + ink + ".png";
        rendertest::Picture p;
        ASSERT_TRUE(rendertest::ReadPng(path, &p)) << path;
        EXPECT_EQ(p.bitDepth, c.bits) << path;
        EXPECT_EQ(static_cast<uint8_t>(files.at(std::string("dots-") + ink + ".png")[25]), c.palette ? 3 : 0) << path;
        std::set<int> seen(p.pixels.begin(), p.pixels.end());
        EXPECT_TRUE(std::includes(c.values.begin(), c.values.end(), seen.begin(), seen.end())) << path;
        EXPECT_GE(seen.size(), 2u) << path;
      }
    }
  }
}

}  // namespace
