/*
 * Loads a shared library and looks up its QueryModule, through the Windows loader or through
 * dlopen, whichever branch the platform compiles. The constructor does both steps and keeps a
 * failure as text for the caller to read. A library without the export stays open, its handle set
 * and its function null, until close runs. After close, holds answers false for every address.
 */
#include "tests/support/module_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vq::testing {

#if defined(_WIN32)

namespace {

// "/b/m.dll" becomes "Z:\b\m.dll"; a relative path gets no drive, only backslashes.
std::string windowsPath(std::string path) {
  if (!path.empty() && path.front() == '/') {
    path.insert(0, "Z:");
  }
  for (char &c : path) {
    if (c == '/') {
      c = '\\';
    }
  }
  return path;
}

std::string systemError(DWORD code) {
  char text[512] = {};
  // No insert arguments are passed, so placeholders such as %1 must stay unexpanded. Without a
  // system text the length is 0 and only the number is reported.
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, text, sizeof text, nullptr);
  std::string message(text, length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
    message.pop_back();
  }
  return "error " + std::to_string(code) + (message.empty() ? "" : ": " + message);
}

} // namespace

ModuleLibrary::ModuleLibrary(const std::string &path) {
  const std::string name = windowsPath(path);
  const HMODULE module = LoadLibraryA(name.c_str());
  if (module == nullptr) {
    error_ = "cannot load " + name + ": " + systemError(GetLastError());
    return;
  }
  handle_ = module;
  queryModule_ = reinterpret_cast<QueryModuleFunction>(
      reinterpret_cast<void *>(GetProcAddress(module, "QueryModule")));
  if (queryModule_ == nullptr) {
    error_ = "no QueryModule in " + name + ": " + systemError(GetLastError());
  }
}

bool ModuleLibrary::holds(const void *address) const {
  if (handle_ == nullptr) {
    return false;
  }
  // An HMODULE is the address the image is mapped at, so its own headers give the size; the end is
  // exclusive.
  const auto *image = static_cast<const unsigned char *>(handle_);
  const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(image);
  const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(image + dos->e_lfanew);
  const auto *byte = static_cast<const unsigned char *>(address);
  return byte >= image && byte < image + nt->OptionalHeader.SizeOfImage;
}

void ModuleLibrary::close() {
  if (handle_ != nullptr) {
    FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
    queryModule_ = nullptr;
  }
}

#else

ModuleLibrary::ModuleLibrary(const std::string &path) {
  // RTLD_NOW makes an unresolved function fail here instead of at its first call.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char *const why = dlerror();
    error_ = "cannot load " + path + ": " + (why != nullptr ? why : "unknown error");
    return;
  }
  // Otherwise an older error could be reported for a null that dlsym returned without one.
  dlerror(); // clear
  queryModule_ = reinterpret_cast<QueryModuleFunction>(dlsym(handle_, "QueryModule"));
  if (queryModule_ == nullptr) {
    const char *const why = dlerror();
    error_ = "no QueryModule in " + path + ": " + (why != nullptr ? why : "null symbol");
  }
}

bool ModuleLibrary::holds(const void *address) const {
  // The library is the object that holds its own QueryModule; dladdr names the object that holds
  // any address.
  Dl_info own{};
  Dl_info other{};
  // Both lookups must succeed before the bases are compared, since two unfilled records would
  // match as null.
  return queryModule_ != nullptr &&
         dladdr(reinterpret_cast<const void *>(queryModule_), &own) != 0 &&
         dladdr(address, &other) != 0 && own.dli_fbase == other.dli_fbase;
}

void ModuleLibrary::close() {
  if (handle_ != nullptr) {
    dlclose(handle_);
    // Cleared so that the destructor's call after an explicit close does nothing.
    handle_ = nullptr;
    queryModule_ = nullptr;
  }
}

#endif

} // namespace vq::testing
