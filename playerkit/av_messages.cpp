/*
 * Turns the libav libraries' log into one kept line per thread. The callback formats each message
 * of error level or worse and overwrites the line before it. Reading the line empties it, so an
 * old message cannot explain a later failure.
 */
#include "playerkit/av_messages.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cstdarg>
#include <mutex>

namespace vq::host {
namespace {

constexpr size_t kLineSize = 1024;

thread_local std::string tLastError;

void keepErrors(void *object, int level, const char *format, va_list arguments) {
  // libav's levels rise as messages matter less, so fatal and panic messages pass along with
  // errors.
  if (level > AV_LOG_ERROR) {
    return;
  }
  char line[kLineSize] = {};
  int printPrefix = 0; // the "[ogg @ 0x...]" prefix is replaced by the part's name below
  av_log_format_line2(object, level, format, arguments, line, sizeof line, &printPrefix);
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty()) {
    return;
  }
  // A libav context struct starts with a pointer to its AVClass, so the object is read as a
  // pointer to that pointer.
  const AVClass *const part =
      object != nullptr ? *static_cast<const AVClass *const *>(object) : nullptr;
  if (part != nullptr && part->item_name != nullptr) {
    text = std::string(part->item_name(object)) + ": " + text;
  }
  tLastError = text;
}

} // namespace

std::string avErrorText(int averror) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(averror, text, sizeof text);
  return text;
}

std::string avFailureText(int averror) {
  const std::string said = takeAvMessage();
  const std::string code = avErrorText(averror);
  if (said.empty()) {
    return code;
  }
  // The code's text is added only when the message lacks it, so it never appears twice.
  return said.find(code) != std::string::npos ? said : said + " (" + code + ")";
}

void collectAvMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_level(AV_LOG_ERROR);
    av_log_set_callback(keepErrors);
  });
}

std::string takeAvMessage() {
  std::string message;
  message.swap(tLastError);
  return message;
}

} // namespace vq::host
