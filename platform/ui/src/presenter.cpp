// The presenter: chosen at the first use from QZ_UI and DISPLAY. Without a
// desktop ("none") the model and its surfaces are all there is.
#include "platform/ui/src/presenter.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/log.h"

namespace platform::ui::detail {

namespace {

class NonePresenter : public Presenter {
 public:
  const char* Name() const override { return "none"; }
};

}  // namespace

Presenter& ThePresenter() {
  static Presenter* chosen = [] {
    const char* mode = std::getenv("QZ_UI");
    std::unique_ptr<Presenter> p;
    const bool none = mode != nullptr && std::strcmp(mode, "none") == 0;
    const bool wanted = (mode != nullptr && std::strcmp(mode, "x11") == 0) ||
                        (!none && std::getenv("DISPLAY") != nullptr && *std::getenv("DISPLAY") != '\0');
    if (wanted) p = MakeDesktopPresenter();
    if (!p) p = std::make_unique<NonePresenter>();
    QZ_LOG("ui", "presenter: %s", p->Name());
    return p.release();
  }();
  return *chosen;
}

}  // namespace platform::ui::detail
