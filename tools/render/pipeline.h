// The render command's third step, the page: band by band through reading,
// converting and halftoning on the rendering thread, each band's pictures
// written beside it by a few writing threads.
#pragma once

#include <string>
#include <vector>

#include "tools/render/loading.h"
#include "tools/render/options.h"

namespace render {

// What the page gives the summary.
struct PageResult {
  int bands = 0;
  double seconds = 0;                // reading, converting and halftoning, without the writing of pictures
  std::vector<std::string> removed;  // stale pictures of an earlier run, removed
};

// The writing threads: QZ_RENDER_THREADS when set (0: none, the pictures
// written on the rendering thread), else one per core beside the
// rendering's, at most eight (an empty value counts as none); -1 with the
// reason for a value that is not a whole number from 0 to 64.
int WriterThreads(std::string* why);

// The page into its pictures, `threads` writing them: the folder and the
// files made as the first band is written, each picture under its own name
// once the whole page is; false with the reason.
bool RenderPage(const Options& opt, Loaded& l, int threads, PageResult* result, std::string* error);

}  // namespace render
