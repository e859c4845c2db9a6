// A build without a desktop presenter.
#include <memory>

#include "platform/ui/src/layer.h"

namespace platform::ui::detail {
std::unique_ptr<Presenter> MakeDesktopPresenter() { return nullptr; }
}  // namespace platform::ui::detail
