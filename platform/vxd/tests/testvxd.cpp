// Virtual devices for the loader's tests, one source built four ways:
// TESTVXD_REFUSE (its init fails), TESTVXD_STUCK (its exit fails),
// TESTVXD_TWO (two blocks exported), TESTVXD_NONE (no block at all).
#include "platform/vxd/vxd.h"

#define QZ_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
using namespace platform::vxd;
[[maybe_unused]] int Refuse(uint32_t message) { return message == SYS_DYNAMIC_DEVICE_INIT ? 0 : 1; }
[[maybe_unused]] int Stuck(uint32_t message) { return message == SYS_DYNAMIC_DEVICE_EXIT ? 0 : 1; }
[[maybe_unused]] int Plain(uint32_t) { return 1; }
}  // namespace

#if defined(TESTVXD_REFUSE)
QZ_EXPORT const VXD_DDB REFUSE_DDB = {
    nullptr, 0x0400,  0x7F01,  1,       0, 0, {'R', 'E', 'F', 'U', 'S', 'E', ' ', ' '}, UNDEFINED_INIT_ORDER,
    Refuse,  nullptr, nullptr, nullptr, 0};
#elif defined(TESTVXD_STUCK)
QZ_EXPORT const VXD_DDB STUCK_DDB = {
    nullptr, 0x0400,  0x7F02,  1,       0, 0, {'S', 'T', 'U', 'C', 'K', ' ', ' ', ' '}, UNDEFINED_INIT_ORDER,
    Stuck,   nullptr, nullptr, nullptr, 0};
#elif defined(TESTVXD_TWO)
QZ_EXPORT const VXD_DDB ONE_DDB = {
    nullptr, 0x0400,  0,       1,       0, 0, {'O', 'N', 'E', ' ', ' ', ' ', ' ', ' '}, UNDEFINED_INIT_ORDER,
    Plain,   nullptr, nullptr, nullptr, 0};
QZ_EXPORT const VXD_DDB TWO_DDB = {
    nullptr, 0x0400,  0,       1,       0, 0, {'T', 'W', 'O', ' ', ' ', ' ', ' ', ' '}, UNDEFINED_INIT_ORDER,
    Plain,   nullptr, nullptr, nullptr, 0};
#else
QZ_EXPORT int NotADevice() { return 1; }
#endif
