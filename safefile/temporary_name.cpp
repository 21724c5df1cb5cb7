#include "safefile/temporary_name.h"

namespace vq::safefile {
namespace {

constexpr std::string_view kLettersAndDigits =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

bool isLetterOrDigit(char c) noexcept {
  return kLettersAndDigits.find(c) != std::string_view::npos;
}

} // namespace

std::string temporaryName(std::string_view finalName,
                          const unsigned char (&random)[kTemporaryRandomChars]) {
  // The extension is what follows the last '.' that does not start the name.
  const size_t dot = finalName.rfind('.');
  const size_t split = dot == std::string_view::npos || dot == 0 ? finalName.size() : dot;
  std::string name = ".";
  name.append(finalName.substr(0, split)).append(kTemporaryMarker);
  for (const unsigned char byte : random) {
    name += kLettersAndDigits[byte % kLettersAndDigits.size()];
  }
  return name.append(finalName.substr(split));
}

bool isTemporaryName(std::string_view name) noexcept {
  if (name.size() < 2 || name[0] != '.') {
    return false;
  }
  // The marker, the random letters and digits, then the end or an extension without a folder.
  for (size_t at = name.find(kTemporaryMarker, 1); at != std::string_view::npos;
       at = name.find(kTemporaryMarker, at + 1)) {
    const size_t random = at + kTemporaryMarker.size();
    const size_t end = random + kTemporaryRandomChars;
    if (end > name.size()) {
      return false;
    }
    bool lettersAndDigits = true;
    for (size_t i = random; i < end; ++i) {
      lettersAndDigits = lettersAndDigits && isLetterOrDigit(name[i]);
    }
    if (lettersAndDigits && (end == name.size() || name[end] == '.') &&
        name.find('/', end) == std::string_view::npos) {
      return true;
    }
  }
  return false;
}

} // namespace vq::safefile
