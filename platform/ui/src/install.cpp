// Compiled into every program and library that links the layer: installs
// the layer in the window core before main runs, so the layer's classes and
// hooks exist before the first window.
#include "platform/ui/src/uistate.h"

namespace {
struct Installer {
  Installer() { platform::ui::detail::InstallLayer(); }
};
const Installer installer;
}  // namespace
