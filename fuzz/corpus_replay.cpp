// A plain main for a fuzz target outside libFuzzer: feeds every file it is given (every file of
// a folder, in name order) to the target's entry point once, so that ctest replays the seed
// corpora in every build. A target's own checks abort on a fault, and the sanitizers of the build
// (where there are any) see every input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

std::vector<std::filesystem::path> inputsOf(const std::filesystem::path &given) {
  std::vector<std::filesystem::path> inputs;
  if (std::filesystem::is_directory(given)) {
    for (const std::filesystem::directory_entry &entry :
         std::filesystem::directory_iterator(given)) {
      if (entry.is_regular_file()) {
        inputs.push_back(entry.path());
      }
    }
    std::sort(inputs.begin(), inputs.end());
  } else {
    inputs.push_back(given);
  }
  return inputs;
}

} // namespace

int main(int argc, char **argv) {
  size_t fed = 0;
  for (int i = 1; i < argc; ++i) {
    for (const std::filesystem::path &input : inputsOf(argv[i])) {
      std::ifstream file(input, std::ios::binary);
      const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                    std::istreambuf_iterator<char>());
      if (!file.eof() && file.fail()) {
        std::fprintf(stderr, "%s: cannot be read\n", input.string().c_str());
        return 1;
      }
      // A copy of just its size, so that a read past the end is seen where the build can see it.
      std::vector<uint8_t> data(bytes.begin(), bytes.end());
      LLVMFuzzerTestOneInput(data.data(), data.size());
      ++fed;
    }
  }
  std::printf("%zu inputs fed\n", fed);
  return fed > 0 ? 0 : 1;
}
