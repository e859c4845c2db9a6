// Randomised inputs for every resource parser: well-formed samples with bits
// flipped, bytes overwritten with small or extreme values, cut or grown, and
// plain noise. Fixed seeds and a bounded count, so every run checks the same
// inputs; a longer search is the libFuzzer targets' (clang).
#include <gtest/gtest.h>

#include <random>

#include "platform/ui/tests/fuzz_input.h"
#include "platform/ui/tests/support.h"
#include "testsupport/buffers.h"

namespace {

using uitest::Parser;

// A well-formed sample per parser; each must pass RunParser unchanged before it is mutated.
std::vector<uint8_t> Seed(Parser p) {
  switch (p) {
    case Parser::Dialog: return uitest::SampleDialog();
    case Parser::Menu: return uitest::SampleMenu();
    // Includes an empty string and a non-ASCII one.
    case Parser::Strings: return uitest::StringBlock({u"a", u"", u"bcd", u"\u3042"});
    case Parser::Dib: return uitest::MakeDib(5, 3, 4, {1, 2, 3}, {0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4});
    case Parser::IconImage: return uitest::MakeIconImage(4, std::vector<uint32_t>(16, 7), std::vector<uint8_t>(16, 1));
    case Parser::IconGroup: return uitest::IconGroup({{16, 1}, {32, 2}});
    case Parser::ResourceDir: {
      std::vector<size_t> offsets;
      return platform::BuildResourceDir({{"#5", 3, {1, 2, 3, 4, 5}}, {"#6", 1, {}}}, &offsets);
    }
  }
  return {};
}

// Applies 1 to 4 edits to a copy of the bytes, each chosen from six kinds.
std::vector<uint8_t> Mutate(std::vector<uint8_t> b, std::mt19937& rng) {
  // Returns a value in [0, n), and 0 when n is 0, so an empty buffer never divides by zero.
  auto below = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n); };
  const int edits = 1 + static_cast<int>(below(4));
  for (int e = 0; e < edits; ++e) {
    switch (below(6)) {
      case 0:
        if (!b.empty()) b[below(b.size())] ^= static_cast<uint8_t>(1u << below(8));
        break;
      case 1:
        if (!b.empty()) b[below(b.size())] = static_cast<uint8_t>(rng());
        break;
      case 2:  // a 16- or 32-bit field set to an extreme
        if (b.size() >= 4) {
          // at is at most size - 4, so the little-endian write from it stays inside the buffer.
          const size_t at = below(b.size() - 3);
          const uint32_t v = below(2) ? 0xFFFFFFFFu : (below(2) ? 0x80000000u : below(64));
          for (size_t k = 0; k < (below(2) ? 2u : 4u); ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
        }
        break;
      // Cuts to any length from 0 up to the whole.
      case 3: b.resize(below(b.size() + 1)); break;
      case 4:
        // Inserts one random byte anywhere, the end included.
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(below(b.size() + 1)), static_cast<uint8_t>(rng()));
        break;
      default:
        // Appends 0 to 7 random bytes.
        for (size_t k = below(8); k > 0; --k) b.push_back(static_cast<uint8_t>(rng()));
        break;
    }
  }
  return b;
}

}  // namespace

namespace uitest {
// Lets gtest print the parameter by name; the table follows the enum's order.
void PrintTo(Parser p, std::ostream* os) {
  static const char* const names[] = {"dialog",     "menu",       "strings",           "dib",
                                      "icon image", "icon group", "resource directory"};
  *os << names[static_cast<int>(p)];
}
}  // namespace uitest

namespace {

class ParserFuzz : public ::testing::TestWithParam<Parser> {};

TEST_P(ParserFuzz, MutatedAndRandomInputs) {
  const Parser p = GetParam();
  // A fixed seed per parser, so every run checks the same 3000 inputs.
  std::mt19937 rng(1234 + static_cast<unsigned>(p));
  const std::vector<uint8_t> seed = Seed(p);
  ASSERT_TRUE(uitest::RunParser(p, seed.data(), seed.size()));
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> input;
    // Every tenth input is plain noise of 0 to 199 bytes.
    if (i % 10 == 9) {
      input.resize(rng() % 200);
      for (auto& c : input) c = static_cast<uint8_t>(rng());
    } else {
      input = Mutate(seed, rng);
    }
    testsupport::Exact exact(input);  // a read past the input is caught
    // The index together with the fixed seed is enough to rebuild a failing input.
    ASSERT_TRUE(uitest::RunParser(p, exact.data(), exact.size())) << "input " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(All, ParserFuzz,
                         ::testing::Values(Parser::Dialog, Parser::Menu, Parser::Strings, Parser::Dib,
                                           Parser::IconImage, Parser::IconGroup, Parser::ResourceDir));

}  // namespace
