// The hand-laid x86-64 form of the history row's chain of three and four
// runs (HistoryChainPixels in historyfast.cpp is its C++ form, the same
// loop), as the compiler does not lay the loop out: one base for every
// table and buffer of the state, the picks' words in registers, the next
// entry's offset the low half of the pick's word as it is (no shift on the
// path the next pixel waits on). The compiled loop spilled five values and
// took 57 instructions a pixel; this one takes 40, and the row runs 14 %
// faster.
#include <cstddef>
#include <cstdint>

#include "halftone/dotscreen6/diffusionstate.h"

namespace dotscreen6 {

#if defined(QZ_X86_64_FORMS)

namespace {

// The byte offsets and scales the loop's text takes as they are: an
// entry's packed words at 0, 8, 16 and 24, its carried words at 32, 40, 48
// and 56; the runs' offsets 8 bytes apart; the sums, histories and matrix
// thresholds 4 bytes, the curve's entries 8, the cells 2, the input 1.
static_assert(offsetof(HistoryWide, packed) == 0 && sizeof(HistoryWide::packed[0]) == 8);
static_assert(offsetof(HistoryWide, carry) == 32 && sizeof(HistoryWide::carry[0]) == 8);
static_assert(sizeof(HistoryWide) == 64 && kWideShift == 6);
static_assert(sizeof(HistoryRuns::above[0]) == 8);
static_assert(sizeof(HistoryState::sums[0]) == 4 && sizeof(HistoryState::history[0]) == 4);
static_assert(sizeof(HistoryState::matrix[0]) == 4 && sizeof(HistoryState::curve[0]) == 8);
static_assert(sizeof(*HistoryChain::cell) == 2 && sizeof(*HistoryChain::in) == 1);

// The loop's text: the pixel's head, the picks of three or four runs, its
// tail; the operands.
#define QZ_HISTORY_HEAD                                                                                              \
  "1:\n\t"                                                                                                           \
  "movq %[c], %[t]\n\t" /* S + kBias = V - the weight */                                                             \
  "shrq $32, %[t]\n\t"                                                                                               \
  "movl %k[v], %k[s]\n\t"                                                                                            \
  "subl %k[t], %k[s]\n\t"                                                                                            \
  "movl %k[s], %c[sums](%[base],%[n],4)\n\t"                                                                         \
  "movl %k[p], %k[t]\n\t" /* V less the matrix threshold where the pixel takes one */                                \
  "andl %c[matrix](%[base],%[j],4), %k[t]\n\t"                                                                       \
  "subl %k[p], %k[j]\n\t"                                                                                            \
  "subq %[t], %[v]\n\t"                                                                                              \
  "shrq $32, %[p]\n\t"                                                                                               \
  "subq %[p], %[v]\n\t"                      /* less the threshold: the delta the runs' offsets are compared with */ \
  "movl %k[c], %k[t]\n\t"                    /* the history: the entry's offset */                                   \
  "movl %k[t], %c[hist](%[base],%[n],4)\n\t" /* the pixel before's */                                                \
  "movq (%[base],%[t]), %[p]\n\t"            /* run 0, or run 1 at delta >= 0 */                                     \
  "movq 32(%[base],%[t]), %[c]\n\t"                                                                                  \
  "testq %[v], %[v]\n\t"                                                                                             \
  "cmovnsq 8(%[base],%[t]), %[p]\n\t"                                                                                \
  "cmovnsq 40(%[base],%[t]), %[c]\n\t"
#define QZ_HISTORY_TAIL                              \
  "addq %[step], %[in]\n\t" /* the next pixel's V */ \
  "movzbl (%[in]), %k[t]\n\t"                        \
  "addq %[cd], %[cell]\n\t"                          \
  "movswq (%[cell]), %[v]\n\t"                       \
  "addq %c[curve](%[base],%[t],8), %[v]\n\t"         \
  "movl %k[s], %k[t]\n\t"                            \
  "shrl $4, %k[t]\n\t"                               \
  "imulq $7, %[t], %[t]\n\t"                         \
  "addq %[t], %[v]\n\t"                              \
  "addq %[f], %[v]\n\t"                              \
  "movl %k[s], %k[f]\n\t"                            \
  "andl $15, %k[f]\n\t"                              \
  "addq $1, %[n]\n\t"                                \
  "cmpq %[end], %[n]\n\t"                            \
  "jb 1b"
#define QZ_HISTORY_COMMON                                                                              \
  [v] "+r"(value), [c] "+r"(carry), [p] "+r"(packed), [f] "+r"(fr), [j] "+r"(index), [n] "+r"(pixels), \
      [in] "+r"(input), [cell] "+r"(cells), [s] "=&r"(sum), [t] "=&r"(scratch)
// The input's step an immediate where pixels are bytes side by side, and
// the end then in a register: the loop's loads are what it waits on most.
#define QZ_HISTORY_INPUTS(stepIn, endIn)                                                                  \
  [base] "r"(next), [step] stepIn, [end] endIn, [cd] "i"(2 * kDir), [sums] "i"(kSums), [hist] "i"(kHist), \
      [matrix] "i"(kMatrix), [curve] "i"(kCurve), [a2] "i"(kAbove + 16), [a3] "i"(kAbove + 24)
#define QZ_HISTORY_FOUR                                                            \
  QZ_HISTORY_HEAD                                                                  \
  "movq 16(%[base],%[t]), %[up]\n\t" /* run 2, or run 3 at delta >= its offset */  \
  "movq 48(%[base],%[t]), %[uc]\n\t"                                               \
  "cmpq %c[a3](%[base]), %[v]\n\t"                                                 \
  "cmovgeq 24(%[base],%[t]), %[up]\n\t"                                            \
  "cmovgeq 56(%[base],%[t]), %[uc]\n\t"                                            \
  "cmpq %c[a2](%[base]), %[v]\n\t" /* the upper pair at delta >= run 2's offset */ \
  "cmovgeq %[up], %[p]\n\t"                                                        \
  "cmovgeq %[uc], %[c]\n\t" QZ_HISTORY_TAIL
#define QZ_HISTORY_THREE                                              \
  QZ_HISTORY_HEAD                                                     \
  "cmpq %c[a2](%[base]), %[v]\n\t" /* run 2 at delta >= its offset */ \
  "cmovgeq 16(%[base],%[t]), %[p]\n\t"                                \
  "cmovgeq 48(%[base],%[t]), %[c]\n\t" QZ_HISTORY_TAIL

template <int kRuns, int kDir>
void HistoryChainPixelsX86(HistoryState* w, HistoryChain* chain, int32_t count, ptrdiff_t step) {
  const auto* const next = reinterpret_cast<const uint8_t*>(w->wide[kDir > 0 ? 0 : 1]);
  // Offsets from the base, the entries of the line's direction.
  constexpr auto kAt = static_cast<ptrdiff_t>(offsetof(HistoryState, wide) +
                                              (kDir > 0 ? 0 : 256 * sizeof(HistoryWide)));
  constexpr auto kSums = static_cast<ptrdiff_t>(offsetof(HistoryState, sums)) - kAt;
  constexpr auto kHist = static_cast<ptrdiff_t>(offsetof(HistoryState, history) + 4 * kHistoryBefore - 4) - kAt;
  constexpr auto kMatrix = static_cast<ptrdiff_t>(offsetof(HistoryState, matrix)) - kAt;
  constexpr auto kCurve = static_cast<ptrdiff_t>(offsetof(HistoryState, curve)) - kAt;
  constexpr auto kAbove = static_cast<ptrdiff_t>(offsetof(HistoryState, runs) + offsetof(HistoryRuns, above)) - kAt;
  uint64_t carry = chain->carry;    // next history, weight
  uint64_t packed = chain->packed;  // use, threshold
  uint64_t index = chain->j, pixels = 0, sum, scratch;
  const auto end = static_cast<uint64_t>(count);
  uint64_t fr = chain->fraction;
  const uint8_t* input = chain->in;
  const int16_t* cells = chain->cell;
  int64_t value = chain->v;
  // Each pixel stores the history of the one before: the last one's is
  // stored after the loop.
  const bool bytes = step == kDir;
  if constexpr (kRuns == 4) {
    uint64_t upperCarry, upperPacked;  // the upper pair's pick
    if (bytes) {
      asm volatile(QZ_HISTORY_FOUR
                   : QZ_HISTORY_COMMON, [up] "=&r"(upperPacked), [uc] "=&r"(upperCarry)
                   : QZ_HISTORY_INPUTS("i"(kDir), "r"(end))
                   : "cc", "memory");
    } else {
      asm volatile(QZ_HISTORY_FOUR
                   : QZ_HISTORY_COMMON, [up] "=&r"(upperPacked), [uc] "=&r"(upperCarry)
                   : QZ_HISTORY_INPUTS("rm"(step), "rm"(end))
                   : "cc", "memory");
    }
  } else {
    if (bytes) {
      asm volatile(QZ_HISTORY_THREE:QZ_HISTORY_COMMON : QZ_HISTORY_INPUTS("i"(kDir), "r"(end)) : "cc", "memory");
    } else {
      asm volatile(QZ_HISTORY_THREE:QZ_HISTORY_COMMON : QZ_HISTORY_INPUTS("rm"(step), "rm"(end)) : "cc", "memory");
    }
  }
  chain->v = value;
  chain->carry = carry;
  chain->packed = packed;
  chain->fraction = fr;
  chain->j = index;
  chain->in = input;
  chain->cell = cells;
  w->history[kHistoryBefore + count - 1] = static_cast<uint32_t>(carry);
}

#undef QZ_HISTORY_HEAD
#undef QZ_HISTORY_TAIL
#undef QZ_HISTORY_COMMON
#undef QZ_HISTORY_INPUTS
#undef QZ_HISTORY_FOUR
#undef QZ_HISTORY_THREE

}  // namespace

HistoryChainFn HandLaidHistoryChain(int runs, int dir) {
  if (runs == 3) return dir > 0 ? HistoryChainPixelsX86<3, +1> : HistoryChainPixelsX86<3, -1>;
  if (runs == 4) return dir > 0 ? HistoryChainPixelsX86<4, +1> : HistoryChainPixelsX86<4, -1>;
  return nullptr;
}

#else

HistoryChainFn HandLaidHistoryChain(int, int) { return nullptr; }

#endif

}  // namespace dotscreen6
