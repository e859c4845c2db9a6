// The x86-64 forms laid out by hand that the rows' templates need inline.
// Each is a few instructions inside a pixel's loop, with the loop's values
// in its operands: a call would cost more than the form saves, so unlike
// the hand-laid loops (noisechain_x86_64.cpp, dotscreen6's
// historychain_x86_64.cpp), which a plane's kernels call once a line, they
// are inline functions of this header. Each one's C++ form, which defines
// what it computes, stands beside its caller in the row's file, and the
// caller takes the form here where QZ_X86_64_FORMS is defined.
#pragma once

#include <cstdint>

#include "libbase/kernelforms.h"

#if defined(QZ_X86_64_FORMS)

namespace halftone::x86_64 {

// The noise-modulated fast row's pick (PickOnLevel): where the sum's low
// 16 bits have reached the threshold's (signed), q, threshold, next and
// step take q1, t1, next1 and step1. Conditional moves: which way it goes is
// as good as random on noisy input.
inline void PickOnLevel(int32_t sum, uint32_t threshold, int32_t& q, uint32_t& th, uintptr_t& next, uintptr_t& step,
                        int32_t q1, uint32_t t1, uintptr_t next1, const uintptr_t& step1) {
  asm("cmpw %w[t], %w[s]\n\t"
      "cmovgel %[q1], %[q]\n\t"
      "cmovgel %[t1], %[th]\n\t"
      "cmovgeq %[n1], %[n]\n\t"
      "cmovgeq %[s1], %[st]"
      : [q] "+r"(q), [th] "+r"(th), [n] "+r"(next), [st] "+r"(step)
      : [s] "r"(sum), [t] "r"(threshold), [q1] "r"(q1), [t1] "r"(t1), [n1] "r"(next1), [s1] "m"(step1)
      : "cc");
}

// The multi-level wide rows' index step (NextWideIndex): `ahead` >> 8,
// pointer-wide (so that the index needs no widening before its loads), plus
// carryHigh and the carry of the byte sum (ahead's low byte + carryLow),
// which goes straight into the index's add; *low = that byte sum's low byte.
inline uintptr_t NextWideIndex(uint32_t ahead, uint32_t carryLow, uintptr_t carryHigh, uint32_t* low) {
  uintptr_t index = ahead >> 8;
  uint32_t byte = ahead & 255u;
  asm("addb %b[cl], %b[byte]\n\tadcq %[ch], %[index]"
      : [byte] "+q"(byte), [index] "+r"(index)
      : [cl] "q"(carryLow), [ch] "r"(carryHigh)
      : "cc");
  *low = byte;  // the byte's upper bits stay 0
  return index;
}

// The multi-level wide rows' register placement: the two lvalues live
// across the rows' loops in registers a call keeps (as when the filler was
// fetched by a call there); no instruction, the other registers marked as
// clobbered. (A macro: as a function taking the two by reference it moved a
// spill slot of the chain's loop.)
#define QZ_KEEP_IN_CALL_SAVED_REGISTERS(a, b) \
  asm("" : "+r"(a), "+r"(b) : : "rax", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11")

// dotscreen6's history rows' picks (MoveIfAtLeast): *to = from where at >=
// bound, by conditional moves, for the same reason as above. Chosen has the
// four 32-bit words weight, threshold, use and history; ChosenPair the two
// 64-bit words carry and next. (Templates over the row's own structs: with
// the words passed one by one as references the compiler laid the history
// rows' loops out otherwise.)
template <typename Chosen>
inline void MoveFourIfAtLeast(int64_t at, int64_t bound, Chosen* to, const Chosen& from) {
  asm("cmpq %[bound], %[at]\n\t"
      "cmovgel %[fw], %[w]\n\t"
      "cmovgel %[ft], %[t]\n\t"
      "cmovgel %[fu], %[u]\n\t"
      "cmovgel %[fh], %[h]"
      : [w] "+r"(to->weight), [t] "+r"(to->threshold), [u] "+r"(to->use), [h] "+r"(to->history)
      : [at] "r"(at), [bound] "r"(bound), [fw] "rm"(from.weight), [ft] "rm"(from.threshold), [fu] "rm"(from.use),
        [fh] "rm"(from.history)
      : "cc");
}
template <typename ChosenPair>
inline void MoveTwoIfAtLeast(int64_t at, int64_t bound, ChosenPair* to, const ChosenPair& from) {
  asm("cmpq %[bound], %[at]\n\t"
      "cmovgeq %[fc], %[c]\n\t"
      "cmovgeq %[fn], %[n]"
      : [c] "+r"(to->carry), [n] "+r"(to->next)
      : [at] "r"(at), [bound] "rme"(bound), [fc] "rm"(from.carry), [fn] "rm"(from.next)
      : "cc");
}

}  // namespace halftone::x86_64

#endif
