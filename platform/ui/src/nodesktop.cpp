// A build without a desktop presenter.
#include <memory>
#include <string>

#include "platform/ui/control.h"

#include "platform/ui/src/layer.h"

namespace platform::ui::detail {
std::unique_ptr<Presenter> MakeDesktopPresenter() { return nullptr; }
}  // namespace platform::ui::detail

namespace platform::ui {
bool CaptureDisplay(const std::string&, std::string* error) {
  if (error != nullptr) *error = "this build has no desktop";
  return false;
}
}  // namespace platform::ui
