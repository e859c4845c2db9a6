// render: the printer driver's rendering stage, standing in for it.
//
// Reads a bitmap band by band through dibfetch, converts each band through
// a colour library and halftones it through a halftoning library, each
// opened by file name from the system directory as the driver opens them:
// tintmatch + dotscreen (compiled-in tables), or tintmatch4 + dotscreen6
// (the shipped table file, named in the print-mode block by file name and
// folder). It writes what the printer would receive: one picture per dot
// plane, a preview of the dots on white paper, and a one-line summary.
//
//   render [--pair tintmatch|tintmatch4] [--input FILE.bmp] [--out DIR]
//          [--model N] [--media N] [--media2 N] [--media3 N] [--inkset N] [--halftone N]
//          [--resolution DPI] [--mono] [--rgb] [--ink-planes] [--band ROWS] | --help | --version
//
// The run is four steps, each in a file of its own: the arguments
// (options.cpp); loading (loading.cpp: a check of the output folder, the
// bitmap and the libraries); the page (pipeline.cpp: band by band, reading
// the band's rows, converting them, halftoning every plane's lines and
// writing the band's rows of every picture, whose plans, files and rows
// planepictures.cpp makes; the folder and the pictures' files are made as
// the first band is written); and the summary (summary.cpp). Every buffer
// covers one band and the pictures are written row by row, so memory does
// not grow with the picture's height (but for a run-length picture whose
// deltas cross bands, decoded whole once). Each picture takes its name only
// when the whole page is written.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/cli.h"
#include "tools/render/failure.h"
#include "tools/render/loading.h"
#include "tools/render/options.h"
#include "tools/render/outputfolder.h"
#include "tools/render/pipeline.h"
#include "tools/render/summary.h"

namespace render {
namespace {

int Run(int argc, char** argv) {
  const auto begun = std::chrono::steady_clock::now();
  // --help or --version anywhere answers alone.
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a != "--help" && a != "-h" && a != "--version") continue;
    char* alone[] = {argv[0], argv[i], nullptr};
    int code = 0;
    common::cli::AnswerHelpOrVersion(2, alone, "render", HelpText(), &code);
    return code;
  }
  Options opt;
  std::string why;
  if (!Parse(argc, argv, &opt, &why)) return common::cli::UsageError("render", why, kUsage);
  why = Contradicted(opt);
  if (!why.empty()) {
    std::fprintf(stderr, "render: %s\n", why.c_str());
    return 2;
  }
  const int threads = WriterThreads(&why);
  if (threads < 0) {
    std::fprintf(stderr, "render: %s\n", why.c_str());
    return 2;
  }
  CatchEndingSignals();
  // The system root with the libraries installed; the build's own root when
  // none is named.
  if (std::getenv("QZ_ROOT") == nullptr) setenv("QZ_ROOT", QZ_BUILD_ROOT, 1);

  std::string error;
  Loaded loaded;
  if (!Load(opt, &loaded, &error)) return Fail(error);
  const std::string notes = OptionNotes(opt, loaded);
  PageResult result;
  if (!RenderPage(opt, loaded, threads, &result, &error)) return Fail(error);
  Summarise(opt, loaded, notes, result,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
  return 0;
}

}  // namespace
}  // namespace render

int main(int argc, char** argv) {
  return render::Guarded([&] { return render::Run(argc, argv); });
}
