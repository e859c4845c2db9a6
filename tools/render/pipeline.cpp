#include "tools/render/pipeline.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "common/cli.h"
#include "tools/render/outputfolder.h"
#include "tools/render/page.h"
#include "tools/render/planepictures.h"

namespace render {
namespace {

// Reads and converts one band into buf.inks, then halftones every plane's
// lines into buf.dots.
bool RenderBand(Loaded& l, int32_t top, int32_t rows, BandBuffers& buf, std::string* error) {
  const BmpInfo& info = l.bmp.info();
  if (!l.bmp.ReadRows(top, rows, buf.raw.data(), error)) return false;
  const size_t inkRow = static_cast<size_t>(info.width) * l.layout->bytes;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* stored = buf.raw.data() + static_cast<size_t>(r) * info.rowBytes;
    if (info.expandMasks) {
      ExpandBitFields(stored, info.width, info.bitCount, info.masks, buf.expanded.data());
      stored = buf.expanded.data();
    }
    l.reader(stored, 0, static_cast<uint32_t>(info.width), buf.pixels.data(), info.colourTable.data(), info.layout16);
    if (l.inputType == colour::kPixelXrgb) BgrxToXrgb(buf.pixels.data(), info.width);
    const int16_t status = l.colour.Convert(l.inputType, l.layout->type, buf.pixels.data(),
                                            buf.inks.data() + r * inkRow, static_cast<int16_t>(info.width));
    if (status < 0) {
      *error = "conversion of row " + std::to_string(top + r) + " failed: status " + std::to_string(status);
      return false;
    }
  }
  if (!l.halftoned) return true;
  // Output lines start clear: some methods read the bits already there.
  std::fill(buf.dots.begin(), buf.dots.end(), 0);
  return l.halftone.HalftoneBand(buf.inks.data(), inkRow, info.width, rows, top, buf.dots.data(), buf.dotLine, buf.rows,
                                 error);
}

BandShape ShapeOf(const Options& opt, const Loaded& l, const Pictures& p) {
  const BmpInfo& info = l.bmp.info();
  BandShape s;
  s.width = info.width;
  s.rows = std::min(opt.band, info.height);
  s.rowBytes = info.rowBytes;
  s.expand = info.expandMasks;
  s.inputBytes = l.inputType == ColourStage::kGrayInput ? 1 : 4;
  s.inkBytes = l.layout->bytes;
  if (l.halftoned) {
    s.planes = static_cast<int>(p.planes.size());
    for (const auto& plane : p.planes) s.dotBits = std::max(s.dotBits, plane->dots.bits);
  }
  return s;
}

// The writing of the pictures, beside the rendering: the page goes band
// by band through a small ring of band buffers, each band giving one job
// per picture (its rows filtered and deflated on their own), taken by a
// few threads; a buffer is reused once every job of its band is done, so
// memory stays a few bands whatever the picture's height. The pictures'
// bytes are the same whatever the number of threads (none: the jobs run
// on the rendering thread, band after band).
class Writers {
 public:
  Writers(const Loaded& l, Pictures& p, const BandShape& shape, int threads) : l_(l), p_(p) {
    const int slots = threads == 0 ? 1 : 4;
    for (int i = 0; i < slots; ++i) {
      slots_.push_back(std::make_unique<Slot>(shape));
      slots_.back()->buf.preview = {};  // previews are made row by row
    }
    const size_t width = static_cast<size_t>(shape.width);
    inline_ = std::make_unique<RowScratch>(width);
    for (int i = 0; i < threads; ++i) {
      threads_.emplace_back([this, width] {
        RowScratch scratch(width);
        Work(scratch);
      });
    }
  }
  ~Writers() { Stop(); }

  // The buffers for band `band`, once its slot's last band is written;
  // null when a picture could not be written.
  BandBuffers* Acquire(int band) {
    Slot& s = *slots_[static_cast<size_t>(band) % slots_.size()];
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return s.pending == 0 || !error_.empty(); });
    return error_.empty() ? &s.buf : nullptr;
  }

  // Band `band`, `rows` rows, rendered into its buffers: to be written.
  void Publish(int band, int32_t rows) {
    const size_t slot = static_cast<size_t>(band) % slots_.size();
    Slot& s = *slots_[slot];
    const int jobs = static_cast<int>(p_.planes.size()) + 1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      s.band = band;
      s.rows = rows;
      s.pending = jobs;
      for (int j = 0; j < jobs; ++j) jobs_.push_back({slot, j});
    }
    if (threads_.empty()) {
      while (Take(*inline_)) {
      }
    } else {
      cv_.notify_all();
    }
  }

  // Waits for every band to be written, then ends the pictures.
  bool Finish(int bands, std::string* error) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [&] {
        return !error_.empty() ||
               std::all_of(slots_.begin(), slots_.end(), [](const auto& s) { return s->pending == 0; });
      });
    }
    Stop();
    if (!error_.empty()) {
      *error = error_;
      return false;
    }
    for (auto& plane : p_.planes) {
      if (!plane->png.Finish(bands, error)) return false;
    }
    return p_.preview.Finish(bands, error);
  }

  std::string Error() {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }

 private:
  struct Slot {
    explicit Slot(const BandShape& shape) : buf(shape) {}
    BandBuffers buf;
    int band = -1;
    int32_t rows = 0;
    int pending = 0;  // jobs of the band not yet done
  };
  struct Job {
    size_t slot;
    int picture;  // a plane's index, or the planes' count for the preview
  };

  void Work(RowScratch& scratch) {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
        if (stop_) return;
      }
      Take(scratch);
    }
  }

  // Runs the next job, if any.
  bool Take(RowScratch& scratch) {
    Job job;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (jobs_.empty()) return false;
      job = jobs_.front();
      jobs_.pop_front();
    }
    Slot& s = *slots_[job.slot];
    std::string error;
    try {
      PngSegment segment;
      const size_t j = static_cast<size_t>(job.picture);
      if (j < p_.planes.size()) {
        PlaneBand(l_, *p_.planes[j], j, s.buf, s.rows, scratch, &segment);
        p_.planes[j]->png.Put(s.band, std::move(segment), &error);
      } else {
        PreviewBand(l_, p_, s.buf, s.rows, scratch, &segment);
        p_.preview.Put(s.band, std::move(segment), &error);
      }
    } catch (const std::bad_alloc&) {
      error = "out of memory writing the pictures";
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!error.empty() && error_.empty()) error_ = error;
      --s.pending;
    }
    cv_.notify_all();
    return true;
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

  const Loaded& l_;
  Pictures& p_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::unique_ptr<RowScratch> inline_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  bool stop_ = false;
  std::string error_;
};

}  // namespace

int WriterThreads(std::string* why) {
  if (const char* v = std::getenv("QZ_RENDER_THREADS"); v != nullptr && *v != '\0') {
    uint64_t n = 0;
    if (!common::cli::ParseNumber(v, 64, &n)) {
      *why = std::string("QZ_RENDER_THREADS=") + v + ": not a whole number from 0 to 64";
      return -1;
    }
    return static_cast<int>(n);
  }
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores - 1, 1, 8);
}

bool RenderPage(const Options& opt, Loaded& l, int threads, PageResult* result, std::string* error) {
  OutputFolder files;  // outlives the pictures, which close their files first
  Pictures pictures;
  PlanPictures(l, &pictures);
  const BandShape shape = ShapeOf(opt, l, pictures);
  {
    Writers writers(l, pictures, shape, threads);
    const int32_t height = l.bmp.info().height;
    for (int32_t top = 0; top < height; top += shape.rows, ++result->bands) {
      const int32_t rows = std::min(shape.rows, height - top);
      BandBuffers* buf = writers.Acquire(result->bands);
      if (buf == nullptr) {
        *error = writers.Error();
        return false;
      }
      const auto start = std::chrono::steady_clock::now();
      if (!RenderBand(l, top, rows, *buf, error)) return false;
      result->seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (top == 0 && !OpenPictures(opt, l, &pictures, &files, error)) return false;
      writers.Publish(result->bands, rows);
    }
    if (!writers.Finish(result->bands, error)) return false;
  }
  if (!files.Commit(OwnPictureNames(), error)) return false;
  result->removed = files.removed();
  return true;
}

}  // namespace render
