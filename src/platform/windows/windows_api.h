// The Windows API as the Windows half of the platform layer includes it:
// without UNICODE, so that each call names its A or W function itself (every
// path goes to a W function through wide_path.h), and without the macros
// that clash with the standard library. For the files of
// src/platform/windows/ only.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifdef UNICODE
#error "the platform layer names the A or W function it calls; build without UNICODE"
#endif
#include <windows.h>

#include <cstdint>

#include "platform/file_system.h"

namespace quillory::platform {

// "An operation is not supported on a directory"; older SDK headers (and
// mingw-w64's) lack the name.
inline constexpr DWORD kErrorDirectoryNotSupported = 336;

inline HANDLE native_handle(Handle handle) { return reinterpret_cast<HANDLE>(handle.native()); }
inline Handle from_native_handle(HANDLE handle) {
  return Handle::from_native(reinterpret_cast<std::intptr_t>(handle));
}
inline Error last_error() { return Error::from_system_code(static_cast<int>(::GetLastError())); }

}  // namespace quillory::platform
