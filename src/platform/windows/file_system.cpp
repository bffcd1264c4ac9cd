#include "platform/file_system.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/windows/wide_path.h"
#include "platform/windows/windows_api.h"

namespace quillory::platform {
namespace {

// Other programs may read and write a file while this one has it open, as
// with the C runtime's own opens; the log adds delete sharing, and so does a
// new file (a bulletin's temporary file), which an interruption removes
// while it may still be open.
constexpr DWORD kDefaultSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kAllSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// ReadFile and WriteFile take at most a DWORD's worth at a time.
constexpr std::size_t kMostPerCall = std::size_t{1} << 30;

struct OpenRequest {
  DWORD access;
  DWORD sharing;
  DWORD disposition;
  bool truncate_disk_file;  // emptied after opening (a device is left as it is)
};

OpenRequest request_for(OpenFor purpose) {
  switch (purpose) {
    case OpenFor::reading:
    case OpenFor::reading_without_waiting:
      return {GENERIC_READ, kDefaultSharing, OPEN_EXISTING, false};
    case OpenFor::reading_shared:
      // The board keeps its log open and appends to it; it may also rotate
      // it (rename or delete) while the scan reads it.
      return {GENERIC_READ, kAllSharing, OPEN_EXISTING, false};
    case OpenFor::writing:
      return {GENERIC_WRITE, kDefaultSharing, OPEN_ALWAYS, true};
    case OpenFor::updating:
      return {GENERIC_READ | GENERIC_WRITE, kDefaultSharing, OPEN_ALWAYS, false};
    case OpenFor::adding:
      return {GENERIC_WRITE, kDefaultSharing, OPEN_ALWAYS, false};
    case OpenFor::rewriting:
      return {GENERIC_WRITE, kDefaultSharing, OPEN_EXISTING, true};
    case OpenFor::checking_writable:
      // Delete access as well: a file that another program holds open
      // without delete sharing cannot be replaced, and this says so now
      // rather than after the new file is written.
      return {GENERIC_WRITE | DELETE, kAllSharing, OPEN_EXISTING, false};
    case OpenFor::creating_new:
      return {GENERIC_WRITE, kAllSharing, CREATE_NEW, false};
    case OpenFor::creating_private:
      // Held by the work-file registry while the run uses the file: no
      // other program may delete or rename it meanwhile, and the run's own
      // deletion goes through this handle (delete access).
      return {GENERIC_READ | GENERIC_WRITE | DELETE, kDefaultSharing, CREATE_NEW, false};
    // The opens of a work file while the registry holds it, which has delete
    // access: they share it (nobody else gets it: the held handle shares no
    // delete).
    case OpenFor::reading_in_place:
      return {GENERIC_READ, kAllSharing, OPEN_EXISTING, false};
    case OpenFor::writing_in_place:
      return {GENERIC_WRITE, kAllSharing, OPEN_EXISTING, false};
    case OpenFor::updating_in_place:
      return {GENERIC_READ | GENERIC_WRITE, kAllSharing, OPEN_EXISTING, false};
  }
  return {GENERIC_READ, kDefaultSharing, OPEN_EXISTING, false};
}

bool is_disk_file(HANDLE handle) { return ::GetFileType(handle) == FILE_TYPE_DISK; }

// True when the open file, opened with FILE_FLAG_OPEN_REPARSE_POINT, is a
// symbolic link or a junction: a reparse point that stands for another
// name. Other reparse points (a cloud file's placeholder, a deduplicated
// file) are the file itself.
bool is_name_surrogate(HANDLE handle, DWORD attributes) {
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
    return true;  // a reparse point of unknown kind is taken for a link
  }
  return IsReparseTagNameSurrogate(tag.ReparseTag);
}

// The attributes of the file at `path` (links followed), or
// INVALID_FILE_ATTRIBUTES.
DWORD attributes_of(const std::string& path) {
  return ::GetFileAttributesW(wide_path(path).c_str());
}

Error info_of_handle(HANDLE handle, FileInfo& info) {
  FileInfo result;
  if (!is_disk_file(handle)) {
    // A device (NUL, CON) or a pipe: never the same file as another name.
    result.kind = FileKind::other;
    result.fifo = ::GetFileType(handle) == FILE_TYPE_PIPE;
    result.identity =
        FileIdentity(std::numeric_limits<std::uint64_t>::max(),
                     static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle)));
    info = result;
    return {};
  }
  BY_HANDLE_FILE_INFORMATION data;
  if (!::GetFileInformationByHandle(handle, &data)) return last_error();
  result.kind =
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::directory : FileKind::regular;
  result.identity =
      FileIdentity(data.dwVolumeSerialNumber,
                   (static_cast<std::uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow);
  result.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  result.names = data.nNumberOfLinks;
  result.attributes.permissions = data.dwFileAttributes;
  info = result;
  return {};
}

// Opens `path` only to look at it; directories too.
Error open_to_examine(const std::string& path, DWORD flags, FileHandle& file) {
  const HANDLE handle =
      ::CreateFileW(wide_path(path).c_str(), FILE_READ_ATTRIBUTES, kAllSharing, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  file = FileHandle(from_native_handle(handle));
  return {};
}

// The final path of an open file, without the "\\?\" the system puts
// before it.
Error final_path(HANDLE handle, std::string& path) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(
        handle, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    if (length == 0) return last_error();
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(length);
  }
  if (buffer.starts_with(L"\\\\?\\UNC\\")) {
    buffer = L"\\\\" + buffer.substr(8);
  } else if (buffer.starts_with(L"\\\\?\\")) {
    buffer = buffer.substr(4);
  }
  path = narrow_path(buffer);
  return {};
}

// `name` with every letter in capitals, as the system maps the case of
// names: by the letters alone, whatever the user's language.
std::string in_capitals(const std::string& name) {
  const std::wstring wide = wide_path(name);
  if (wide.empty()) return name;
  std::wstring upper(wide.size(), L'\0');
  const int length = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(),
                                     static_cast<int>(wide.size()), upper.data(),
                                     static_cast<int>(upper.size()), nullptr, nullptr, 0);
  if (length <= 0) return name;
  upper.resize(static_cast<std::size_t>(length));
  return narrow_path(upper);
}

}  // namespace

Error FileHandle::close() noexcept {
  if (!handle_.valid()) return {};
  if (!::CloseHandle(native_handle(std::exchange(handle_, {})))) return last_error();
  return {};
}

Error open_file(const std::string& path, OpenFor purpose, FileHandle& file, LinkAtEnd link) {
  const OpenRequest request = request_for(purpose);
  // Refused, a link is opened itself (and then let go), never its target.
  const DWORD flags = FILE_ATTRIBUTE_NORMAL |
                      (link == LinkAtEnd::refused ? FILE_FLAG_OPEN_REPARSE_POINT : DWORD{0});
  // Not inherited: the security attributes' default.
  const HANDLE handle = ::CreateFileW(wide_path(path).c_str(), request.access, request.sharing,
                                      nullptr, request.disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    Error error = last_error();
    // The system refuses to open a directory as a file with "access
    // denied"; the program says what it is.
    if (error.is(ErrorKind::permission_denied)) {
      const DWORD attributes = attributes_of(path);
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = Error::of(ErrorKind::is_directory);
      }
    }
    return error;
  }
  FileHandle opened(from_native_handle(handle));
  if (is_disk_file(handle)) {
    BY_HANDLE_FILE_INFORMATION data;
    if (!::GetFileInformationByHandle(handle, &data)) return last_error();
    if (link == LinkAtEnd::refused && is_name_surrogate(handle, data.dwFileAttributes)) {
      return Error::of(ErrorKind::too_many_links);
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Error::of(ErrorKind::is_directory);
    // The system lets a privileged process (and Wine any process) write a
    // read-only file; the attribute is the owner's word that it stays.
    if ((request.access & GENERIC_WRITE) && (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
      return Error::of(ErrorKind::permission_denied);
    }
    if (request.truncate_disk_file && !::SetEndOfFile(handle)) return last_error();
  }
  file = std::move(opened);
  return {};
}

bool is_symbolic_link(const std::string& path) {
  FileHandle own;
  if (open_to_examine(path, FILE_FLAG_OPEN_REPARSE_POINT, own)) return false;
  const HANDLE handle = native_handle(own.get());
  BY_HANDLE_FILE_INFORMATION data;
  return is_disk_file(handle) && ::GetFileInformationByHandle(handle, &data) &&
         is_name_surrogate(handle, data.dwFileAttributes);
}

Error lock_current_directory(const std::string& settings, FileHandle& lock, bool& taken,
                             LockHolder& holder) {
  // Windows names no holder of a lock or of a sharing refusal.
  holder = {true, 0};
  // Read sharing alone: while the run holds it, no program can write the
  // file, rename another over it or delete it.
  const HANDLE handle = ::CreateFileW(wide_path(settings).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    taken = ::GetLastError() != ERROR_SHARING_VIOLATION;
    return {};
  }
  FileHandle file(from_native_handle(handle));
  // Windows locks are mandatory for the bytes they cover, so the lock is on
  // one byte far past the end of any real file: other runs' reads of the
  // file itself are never refused. The system lets it go when the handle
  // is closed, or the process ends.
  constexpr std::uint64_t kLockedByte = std::uint64_t{1} << 62;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(kLockedByte);
  at.OffsetHigh = static_cast<DWORD>(kLockedByte >> 32);
  if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    taken = true;
    lock = std::move(file);
    return {};
  }
  if (::GetLastError() == ERROR_LOCK_VIOLATION) {
    taken = false;
    return {};
  }
  return last_error();
}

Error read_some(Handle file, char* into, std::size_t size, std::size_t& got) {
  DWORD n = 0;
  if (!::ReadFile(native_handle(file), into, static_cast<DWORD>(std::min(size, kMostPerCall)), &n,
                  nullptr)) {
    // A pipe whose writer has gone is at its end.
    if (::GetLastError() == ERROR_BROKEN_PIPE) {
      got = 0;
      return {};
    }
    return last_error();
  }
  got = n;
  return {};
}

Error wait_until_readable(Handle file, int limit_milliseconds, bool& ready) {
  const HANDLE handle = native_handle(file);
  ready = true;
  if (::GetFileType(handle) != FILE_TYPE_PIPE) return {};
  // A pipe cannot be waited on for data; it is looked at every few
  // milliseconds instead.
  const ULONGLONG start = ::GetTickCount64();
  for (;;) {
    DWORD available = 0;
    // A pipe whose writer has gone fails here: the read tells.
    if (!::PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) || available > 0) {
      return {};
    }
    if (::GetTickCount64() - start >= static_cast<ULONGLONG>(limit_milliseconds)) break;
    ::Sleep(10);
  }
  ready = false;
  return {};
}

Error read_at(Handle file, std::uint64_t offset, char* into, std::size_t size, std::size_t& got) {
  const HANDLE handle = native_handle(file);
  // A read at an offset moves the position of a file opened for plain
  // reads and writes, so it is put back.
  LARGE_INTEGER zero{}, position{};
  if (!::SetFilePointerEx(handle, zero, &position, FILE_CURRENT)) return last_error();
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  Error error;
  if (!::ReadFile(handle, into, static_cast<DWORD>(std::min(size, kMostPerCall)), &n, &at) &&
      ::GetLastError() != ERROR_HANDLE_EOF) {
    error = last_error();
  }
  if (!::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) && !error) error = last_error();
  if (error) return error;
  got = n;
  return {};
}

namespace {

Error write_all_bytes(Handle file, std::string_view bytes, std::size_t* written = nullptr) {
  const std::size_t total = bytes.size();
  auto report = [&](Error error) {
    if (written) *written = total - bytes.size();
    return error;
  };
  while (!bytes.empty()) {
    DWORD put = 0;
    if (!::WriteFile(native_handle(file), bytes.data(),
                     static_cast<DWORD>(std::min(bytes.size(), kMostPerCall)), &put, nullptr)) {
      return report(last_error());
    }
    if (put == 0) return report(Error::of(ErrorKind::input_output));
    bytes.remove_prefix(put);
  }
  return report({});
}

// The standard output or error redirected to a file (cmd's "> file 2>&1",
// as the nightly script keeps its quillory.last): a person reads it with
// "type" in a console of any code page or with Notepad, and only UTF-16LE
// with its byte-order mark shows right in both. So text written there goes
// as UTF-16LE, taken from UTF-8 (or, not being UTF-8, the ANSI code page,
// as on the console), LF as CR LF, the mark first where the file is still
// empty at that point (a failure line after the final screen, through the
// same file, gets none). A pipe, a console and every other file get the
// bytes as they are.
bool is_standard_stream_file(HANDLE handle) {
  return (handle == ::GetStdHandle(STD_OUTPUT_HANDLE) ||
          handle == ::GetStdHandle(STD_ERROR_HANDLE)) &&
         is_disk_file(handle);
}

std::string windows_text(HANDLE handle, std::string_view text) {
  std::string out;
  LARGE_INTEGER zero{}, at{};
  if (::SetFilePointerEx(handle, zero, &at, FILE_CURRENT) && at.QuadPart == 0) out = "\xFF\xFE";
  const auto unit = [&out](wchar_t c) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>((c >> 8) & 0xFF);
  };
  wchar_t previous = 0;
  for (const wchar_t c : wide_text(text)) {
    if (c == L'\n' && previous != L'\r') unit(L'\r');
    unit(c);
    previous = c;
  }
  return out;
}

}  // namespace

Error write_all(Handle file, std::string_view bytes, std::size_t* written, int) {
  if (!bytes.empty() && is_standard_stream_file(native_handle(file))) {
    const std::string text = windows_text(native_handle(file), bytes);
    if (const Error error = write_all_bytes(file, text)) {
      if (written) *written = 0;
      return error;
    }
    if (written) *written = bytes.size();
    return {};
  }
  return write_all_bytes(file, bytes, written);
}

Error seek_to_end(Handle file, std::uint64_t& end) {
  LARGE_INTEGER zero{}, at{};
  if (!::SetFilePointerEx(native_handle(file), zero, &at, FILE_END)) return last_error();
  end = static_cast<std::uint64_t>(at.QuadPart);
  return {};
}

Error seek_to(Handle file, std::uint64_t offset) {
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!::SetFilePointerEx(native_handle(file), to, nullptr, FILE_BEGIN)) return last_error();
  return {};
}

Error sync_to_disk(Handle file) {
  const HANDLE handle = native_handle(file);
  // Devices and pipes have nothing to flush to a disk.
  if (!is_disk_file(handle)) return {};
  if (!::FlushFileBuffers(handle)) return last_error();
  return {};
}

Error file_info(Handle file, FileInfo& info) { return info_of_handle(native_handle(file), info); }

// Windows has no file system of the system's own files.
bool size_means_nothing(Handle) { return false; }

Error path_info(const std::string& path, FileInfo& info) {
  FileHandle file;
  if (const Error error = open_to_examine(path, 0, file)) return error;
  return info_of_handle(native_handle(file.get()), info);
}

Error name_info(const std::string& path, FileInfo& info) {
  FileHandle own;
  if (const Error error = open_to_examine(path, FILE_FLAG_OPEN_REPARSE_POINT, own)) return error;
  const HANDLE handle = native_handle(own.get());
  if (const Error error = info_of_handle(handle, info)) return error;
  BY_HANDLE_FILE_INFORMATION data;
  if (is_disk_file(handle) && ::GetFileInformationByHandle(handle, &data) &&
      is_name_surrogate(handle, data.dwFileAttributes)) {
    info.kind = FileKind::other;
  }
  return {};
}

Error truncate_file(Handle file) {
  const HANDLE handle = native_handle(file);
  LARGE_INTEGER position{}, start{};
  if (!::SetFilePointerEx(handle, start, &position, FILE_CURRENT)) return last_error();
  if (!::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle)) {
    return last_error();
  }
  if (!::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN)) return last_error();
  return {};
}

Error resolve_links(const std::string& path, ResolvedPath& resolved) {
  // The name itself, a symbolic link or junction not followed.
  FileHandle own;
  if (const Error error = open_to_examine(path, FILE_FLAG_OPEN_REPARSE_POINT, own)) {
    if (error.is(ErrorKind::not_found)) {
      resolved = {path, false, {}};
      return {};
    }
    return error;
  }
  BY_HANDLE_FILE_INFORMATION data;
  const bool is_link = is_disk_file(native_handle(own.get())) &&
                       ::GetFileInformationByHandle(native_handle(own.get()), &data) &&
                       (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
  if (!is_link) {
    FileInfo info;
    if (const Error error = info_of_handle(native_handle(own.get()), info)) return error;
    resolved = {path, true, info};
    return {};
  }
  // The system follows the whole chain; where it ends in a file, that
  // file's own name is where the link leads.
  FileHandle target;
  if (const Error error = open_to_examine(path, 0, target)) {
    // A link to nothing: what it names cannot be made from here, so the
    // name itself is what a new file replaces.
    if (error.is(ErrorKind::not_found)) {
      resolved = {path, false, {}};
      return {};
    }
    return error;
  }
  ResolvedPath result;
  if (const Error error = final_path(native_handle(target.get()), result.path)) return error;
  if (const Error error = info_of_handle(native_handle(target.get()), result.info)) return error;
  result.exists = true;
  resolved = std::move(result);
  return {};
}

std::string absolute_path(const std::string& path) {
  std::string full;
  if (full_path(path, full)) return {};
  // The longest part of the path that exists is taken as the system names
  // it once its links are followed; what is missing after it is joined as
  // written, in capitals, as Windows compares names without regard to case
  // (every letter that has a capital, not only ASCII's: "café" and "CAFÉ"
  // are one name).
  std::string missing;
  std::string existing = full;
  for (;;) {
    FileHandle file;
    if (!open_to_examine(existing, 0, file)) {
      std::string found;
      if (final_path(native_handle(file.get()), found)) found = existing;
      if (!found.empty() && found.back() != '\\' && !missing.empty()) found += '\\';
      return found + in_capitals(missing);
    }
    const std::size_t separator = existing.find_last_of('\\');
    // Nothing of it exists, not even its drive: it is taken as written.
    if (separator == std::string::npos || separator + 1 == existing.size()) return full;
    const std::string last = existing.substr(separator + 1);
    missing = missing.empty() ? last : last + "\\" + missing;
    existing.resize(separator + 1 == 3 && existing[1] == ':' ? 3 : separator);
    if (existing.empty()) return full;
  }
}

char path_separator() { return '\\'; }

bool names_keep_trailing_blanks() { return false; }

std::size_t directory_length(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/:");
  return separator == std::string_view::npos ? 0 : separator + 1;
}

Error delete_file(const std::string& path) {
  if (!::DeleteFileW(wide_path(path).c_str())) return last_error();
  return {};
}

Error delete_open_file(Handle file, const std::string&) {
  // The name goes when the last handle is closed; until then nobody can
  // open the file again.
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (!::SetFileInformationByHandle(native_handle(file), FileDispositionInfo, &disposition,
                                    sizeof disposition)) {
    return last_error();
  }
  return {};
}

bool owned_by_this_user(const FileInfo&) { return true; }

std::string owner_text(const FileInfo&) { return {}; }

bool removal_needs_ownership(const std::string&, const FileInfo&) { return false; }

Error take_owner(Handle, const FileAttributes&) {
  // The replacement takes the old file's owner and security from
  // ReplaceFile (see replace_keeping_old); a new file has its directory's.
  return {};
}

Error take_permissions(Handle file, const FileAttributes& attributes) {
  // ReplaceFile is to carry the old file's attributes over, but not every
  // implementation does (Wine's does not): they are set here as well. The
  // read-only attribute never is: a read-only bulletin is not replaced.
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  FILE_BASIC_INFO basic{};  // times of 0 stay as they are
  basic.FileAttributes = attributes.permissions & kKept;
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!::SetFileInformationByHandle(native_handle(file), FileBasicInfo, &basic, sizeof basic)) {
    return last_error();
  }
  return {};
}

Error directory_entries(const std::string& directory, std::vector<std::string>& names) {
  std::string pattern = directory.empty() ? std::string(".") : directory;
  if (pattern.back() != '\\' && pattern.back() != '/' && pattern.back() != ':') pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAW entry;
  const HANDLE search = ::FindFirstFileW(wide_path(pattern).c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return last_error();
  std::vector<std::string> found;
  do {
    std::string name = narrow_path(entry.cFileName);
    if (name != "." && name != "..") found.push_back(std::move(name));
  } while (::FindNextFileW(search, &entry));
  const DWORD code = ::GetLastError();
  ::FindClose(search);
  if (code != ERROR_NO_MORE_FILES) return Error::from_system_code(static_cast<int>(code));
  names = std::move(found);
  return {};
}

Error may_create_in(const std::string& directory) {
  const DWORD attributes = attributes_of(directory.empty() ? std::string(".") : directory);
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return Error::of(ErrorKind::not_found);
  return {};
}

}  // namespace quillory::platform
