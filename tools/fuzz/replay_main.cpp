// Runs a fuzz target's body without libFuzzer (any compiler): a fixed
// number of pseudorandom inputs from a fixed seed, plus the files named on
// the command line. With the sanitizer build this keeps every fuzz body
// exercised by the ordinary tests.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  auto next = [&]() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::vector<uint8_t> input;
  for (int run = 0; run < 20000; ++run) {
    input.resize(next() % (run % 16 == 0 ? 2048 : 96));
    // Small alphabets make the structured parsers go deeper.
    const uint64_t alphabet = next() % 4;
    for (auto& b : input) {
      uint64_t r = next();
      b = alphabet == 0 ? static_cast<uint8_t>(r)
          : alphabet == 1 ? static_cast<uint8_t>(r % 8)
          : alphabet == 2 ? static_cast<uint8_t>("PIDCHD:;DWS0a\\\"[]=\n-x"[r % 21])
                          : static_cast<uint8_t>(r % 3 == 0 ? 0 : r % 40);
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("20000 inputs\n");
  return 0;
}
