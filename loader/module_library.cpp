#include "loader/module_library.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#endif

#include "loader/platform_path.h"

namespace vq::loader {
namespace {

#if defined(_WIN32)

// A name without a folder would make LoadLibraryA search the system's folders.
std::string fileName(const std::string &path) {
  const std::string name = platformPath(path);
  return name.find_first_of("\\:") == std::string::npos ? ".\\" + name : name;
}

std::string systemReason() {
  const DWORD code = GetLastError();
  char text[512] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, text, sizeof text, nullptr);
  std::string message(text, length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
    message.pop_back();
  }
  return "error " + std::to_string(code) + (message.empty() ? "" : ": " + message);
}

std::string notALibraryFile(const std::string & /*file*/) { return {}; }

void *openLibrary(const std::string &file) { return LoadLibraryA(file.c_str()); }

void *findSymbol(void *library, const char *name) {
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void closeLibrary(void *library) { FreeLibrary(static_cast<HMODULE>(library)); }

#else

// A name without a slash would make dlopen search the system's library paths.
std::string fileName(const std::string &path) {
  return path.find('/') == std::string::npos ? "./" + path : path;
}

std::string systemReason() {
  const char *const text = dlerror();
  return text != nullptr ? text : "unknown reason";
}

// What the path is, when it is something dlopen must not be handed: a FIFO would block it until
// someone writes, a device would be read without end. Empty for a regular file (or none at all:
// dlopen then says it is missing).
std::string notALibraryFile(const std::string &file) {
  struct stat info {};
  if (stat(file.c_str(), &info) != 0 || S_ISREG(info.st_mode)) {
    return {};
  }
  if (S_ISFIFO(info.st_mode)) {
    return "it is a FIFO (named pipe), not a library file";
  }
  if (S_ISDIR(info.st_mode)) {
    return "it is a folder, not a library file";
  }
  return "it is a device or socket, not a library file";
}

void *openLibrary(const std::string &file) {
  dlerror(); // clear any earlier message
  return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void *findSymbol(void *library, const char *name) {
  dlerror();
  return dlsym(library, name);
}

void closeLibrary(void *library) { dlclose(library); }

#endif

} // namespace

ModuleLibrary::ModuleLibrary(const std::string &path) : path_(path) {
  if (const std::string reason = notALibraryFile(fileName(path)); !reason.empty()) {
    error_ = "cannot load module '" + path + "': " + reason;
    return;
  }
  handle_ = openLibrary(fileName(path));
  if (handle_ == nullptr) {
    error_ = "cannot load module '" + path + "': " + systemReason();
    return;
  }
  // dlsym and GetProcAddress hand out an untyped address; both platforms guarantee that it
  // converts to the function's type.
  queryModule_ = reinterpret_cast<QueryModuleFunction>(findSymbol(handle_, "QueryModule"));
  if (queryModule_ == nullptr) {
    error_ = "module '" + path + "' has no QueryModule: " + systemReason();
    return;
  }
  findDescriptor();
}

ModuleLibrary::ModuleLibrary(ModuleLibrary &&other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, nullptr)),
      kept_(other.kept_), queryModule_(std::exchange(other.queryModule_, nullptr)),
      descriptor_(std::exchange(other.descriptor_, nullptr)), error_(std::move(other.error_)) {}

void ModuleLibrary::findDescriptor() {
  const ModuleDescriptor *const descriptor = queryModule_();
  if (descriptor == nullptr || descriptor->displayName == nullptr ||
      descriptor->render == nullptr || descriptor->loadSettings == nullptr ||
      descriptor->saveSettings == nullptr) {
    error_ = "module '" + path_ +
             "': QueryModule gave no descriptor with a display name and the render, "
             "loadSettings and saveSettings callbacks";
    return;
  }
  descriptor_ = descriptor;
}

#if defined(_WIN32)

bool ModuleLibrary::holds(const void *address) const {
  if (handle_ == nullptr) {
    return false;
  }
  // A module handle is the address of the loaded image, which begins with its headers.
  const auto *image = static_cast<const unsigned char *>(handle_);
  const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(image);
  const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(image + dos->e_lfanew);
  const auto *byte = static_cast<const unsigned char *>(address);
  return byte >= image && byte < image + nt->OptionalHeader.SizeOfImage;
}

#elif defined(__EMSCRIPTEN__)

namespace {

// The head of emscripten's record of a loaded side module, which its dlopen returns as the
// handle (struct dso of its C library's internal dynlink.h, emscripten 3.1.6): where the
// module's static data lies in memory and its functions in the table.
struct SideModuleRecord {
  void *next;
  void *prev;
  void *onSuccess;
  void *onError;
  void *userData;
  int flags;
  uint8_t memoryAllocated;
  uintptr_t memoryStart;
  size_t memorySize;
  uintptr_t tableStart;
  size_t tableSize;
};

} // namespace

bool ModuleLibrary::holds(const void *address) const {
  // dladdr knows no side module here. A function's address is its index in the table and a
  // datum's its place in memory: a side module's own functions take one stretch of the table,
  // its static data one block of memory.
  if (handle_ == nullptr) {
    return false;
  }
  const auto *record = static_cast<const SideModuleRecord *>(handle_);
  const auto at = reinterpret_cast<uintptr_t>(address);
  return (at >= record->memoryStart && at - record->memoryStart < record->memorySize) ||
         (at >= record->tableStart && at - record->tableStart < record->tableSize);
}

#else

bool ModuleLibrary::holds(const void *address) const {
  // The library is the object that holds its own QueryModule; dladdr names the object that holds
  // any address.
  Dl_info own{};
  Dl_info other{};
  return handle_ != nullptr && queryModule_ != nullptr &&
         dladdr(reinterpret_cast<const void *>(queryModule_), &own) != 0 &&
         dladdr(address, &other) != 0 && own.dli_fbase == other.dli_fbase;
}

#endif

void ModuleLibrary::close() {
  if (handle_ != nullptr && !kept_) {
    closeLibrary(handle_);
    handle_ = nullptr;
    queryModule_ = nullptr;
    descriptor_ = nullptr;
  }
}

} // namespace vq::loader
