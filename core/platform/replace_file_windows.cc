// The Windows form of FileReplacement.
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <cerrno>
#include <cwchar>
#include <cwctype>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/platform/replace_file.h"
#include "core/platform/replace_file_seam.h"
#include "core/platform/windows_error.h"

namespace tarivo::platform {
namespace {

// The attributes a replacement takes over from the file it replaces. Read-only is refused
// before, offline and temporary describe the old copy's storage, not the file, and the rest
// (compressed, encrypted, sparse, reparse point) cannot be set by SetFileAttributesW.
constexpr DWORD KEPT_ATTRIBUTES =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

[[noreturn]] void throw_errno(int error_number) {
  throw std::system_error(error_number, std::generic_category());
}

FileCalls& file_calls() {
  static FileCalls calls;
  return calls;
}

void flush(HANDLE file) {
  if (file_calls().flush) {
    if (const int error = file_calls().flush(file); error != 0) throw_errno(error);
    return;
  }
  if (!::FlushFileBuffers(file)) throw_windows_error(::GetLastError());
}

// An open file, closed when it goes.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) ::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// Whether another program holds the file at `path` open, which keeps the move from replacing it:
// Windows replaces no open file, whatever sharing the program allowed, and Excel keeps a workbook
// open for as long as it shows it. Opening the file alone, for the access a replace needs, finds
// out; any other failure is left to the calls that follow, which report it with their reason.
bool open_elsewhere(const std::filesystem::path& path) {
  const Handle probe(::CreateFileW(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (probe.valid()) return false;
  const DWORD error = ::GetLastError();
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// The file a move must replace: where the symbolic link or junction at `path` leads, so that the
// link stays. A path that is no link, or leads nowhere yet, is replaced as it stands; a loop of
// links is refused with the system's reason.
std::filesystem::path resolve_links(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return path;
  }
  // Without FILE_FLAG_OPEN_REPARSE_POINT the system follows the whole chain.
  const Handle end(::CreateFileW(path.c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!end.valid()) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_CANT_RESOLVE_FILENAME) throw_windows_error(error);
    return path;
  }
  std::wstring name(MAX_PATH, L'\0');
  DWORD length = 0;
  for (;;) {
    length = ::GetFinalPathNameByHandleW(end.get(), name.data(), static_cast<DWORD>(name.size()),
                                         FILE_NAME_NORMALIZED);
    if (length == 0) throw_windows_error(::GetLastError());
    if (length < name.size()) break;
    name.resize(length);
  }
  name.resize(length);
  // The name comes back as \\?\C:\… or \\?\UNC\server\…; both work as they are, but the plain
  // forms read better in a message.
  if (name.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + name.substr(8);
  if (name.starts_with(L"\\\\?\\")) return name.substr(4);
  return name;
}

std::filesystem::path folder_of(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path();
  return folder.empty() ? "." : folder;
}

constexpr std::wstring_view TEMPORARY_PREFIX = L".tarivo-export-";
constexpr std::wstring_view TEMPORARY_SUFFIX = L".tmp";

// Whether `name` is one of this program's temporary files: ".tarivo-export-XXXXXXXX.tmp", or the
// copy libzip writes beside it, ".tarivo-export-XXXXXXXX.tmp.XXXXXXXX" (hexadecimal digits).
bool is_temporary_name(std::wstring_view name) {
  const auto hex_part = [](std::wstring_view part) {
    if (part.size() != 8) return false;
    for (const wchar_t c : part) {
      if (!std::iswxdigit(c)) return false;
    }
    return true;
  };
  if (!name.starts_with(TEMPORARY_PREFIX)) return false;
  name.remove_prefix(TEMPORARY_PREFIX.size());
  if (name.size() < 8 || !hex_part(name.substr(0, 8))) return false;
  name.remove_prefix(8);
  if (!name.starts_with(TEMPORARY_SUFFIX)) return false;
  name.remove_prefix(TEMPORARY_SUFFIX.size());
  return name.empty() || (name.size() == 9 && name[0] == L'.' && hex_part(name.substr(1)));
}

// Removes the temporary files of exports that ended without cleaning up (killed, or the power
// cut) from `folder`: ours, older than STALE_TEMPORARY_SECONDS, and open in no program. Best
// effort: what cannot be removed stays.
void remove_stale_temporaries(const std::filesystem::path& folder) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW((folder / L".tarivo-export-*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> stale;
  FILETIME now_time{};
  ::GetSystemTimeAsFileTime(&now_time);
  const auto ticks = [](const FILETIME& time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  // FILETIME counts in 100 ns.
  const unsigned long long oldest = 10'000'000ULL * STALE_TEMPORARY_SECONDS;
  do {
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
        !is_temporary_name(found.cFileName) ||
        ticks(now_time) - ticks(found.ftLastWriteTime) < oldest) {
      continue;
    }
    stale.emplace_back(found.cFileName);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  for (const std::wstring& name : stale) {
    const std::filesystem::path path = folder / name;
    // Opened alone and to be deleted on closing: a file that a program holds open cannot be.
    const HANDLE file = ::CreateFileW(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_DELETE_ON_CLOSE | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  }
}

// Gives the file at `to` the security descriptor of the file at `from`: its access control list,
// protected or inheriting as it was, and its owner and group where the user may set them.
// Otherwise a file moved into the folder keeps the temporary file's, which it took from the
// folder. Best effort.
void copy_security(const std::filesystem::path& from, const std::filesystem::path& to) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PSID owner = nullptr;
  PSID group = nullptr;
  PACL dacl = nullptr;
  if (::GetNamedSecurityInfoW(
          from.c_str(), SE_FILE_OBJECT,
          OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
          &owner, &group, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  const SECURITY_INFORMATION inheritance = (control & SE_DACL_PROTECTED)
                                               ? PROTECTED_DACL_SECURITY_INFORMATION
                                               : UNPROTECTED_DACL_SECURITY_INFORMATION;
  std::wstring name = to.native();
  if (dacl != nullptr) {
    ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | inheritance,
                            nullptr, nullptr, dacl, nullptr);
  }
  ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, owner, nullptr,
                          nullptr, nullptr);
  ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, GROUP_SECURITY_INFORMATION, nullptr, group,
                          nullptr, nullptr);
  ::LocalFree(descriptor);
}

}  // namespace

FileCalls set_file_calls(FileCalls calls) { return std::exchange(file_calls(), std::move(calls)); }

FolderNotWritable::FolderNotWritable() : std::system_error(EACCES, std::generic_category()) {}

FileReplacement::FileReplacement(const std::filesystem::path& path) : target_(resolve_links(path)) {
  const DWORD attributes = ::GetFileAttributesW(target_.c_str());
  const bool replacing = attributes != INVALID_FILE_ATTRIBUTES;
  // A folder is refused at commit, as on other systems, where the move would fail.
  if (replacing && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // Windows' own move refuses a read-only file, but only once everything is written, and Wine's
    // replaces it all the same; refused here, before anything is written, as the user may not
    // write it.
    if (attributes & FILE_ATTRIBUTE_READONLY) throw_errno(EACCES);
    if (open_elsewhere(target_)) throw_windows_error(ERROR_SHARING_VIOLATION);
    mode_ = attributes;
  }
  remove_stale_temporaries(folder_of(target_));
  // Beside the target, so that the move stays on one volume and is atomic; hidden, as a name
  // with a leading dot is on other systems, until it takes the target's place.
  std::random_device random;
  for (int attempt = 0;; ++attempt) {
    wchar_t name[32];
    std::swprintf(name, std::size(name), L".tarivo-export-%08x.tmp", random());
    const std::filesystem::path candidate = folder_of(target_) / name;
    const Handle file(::CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (file.valid()) {
      temporary_ = candidate;
      return;
    }
    const DWORD error = ::GetLastError();
    if ((error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) && attempt < 100) continue;
    // The file itself may be written, so the refusal is the folder's.
    if (error == ERROR_ACCESS_DENIED && replacing) throw FolderNotWritable();
    throw_windows_error(error);
  }
}

FileReplacement::~FileReplacement() {
  if (!temporary_.empty()) ::DeleteFileW(temporary_.c_str());
}

void FileReplacement::commit() {
  const DWORD attributes = ::GetFileAttributesW(target_.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    throw_errno(EISDIR);
  }
  {
    // Opened now rather than kept from creation: a library writing the temporary file may have
    // replaced it with a file of its own.
    const Handle file(::CreateFileW(temporary_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) throw_windows_error(::GetLastError());
    // The contents reach the disk before the new name does, so that a power cut cannot keep the
    // move but not the data.
    flush(file.get());
  }
  // The replaced file's hidden, system and not-indexed attributes carry over, and not the
  // temporary file's hidden one to a new file. The archive attribute is set as for any file
  // written: the contents are new and due for a backup.
  if (!::SetFileAttributesW(temporary_.c_str(),
                            (mode_ & KEPT_ATTRIBUTES) | FILE_ATTRIBUTE_ARCHIVE)) {
    throw_windows_error(::GetLastError());
  }
  if (attributes != INVALID_FILE_ATTRIBUTES) copy_security(target_, temporary_);
  // Atomic within a volume; WRITE_THROUGH returns only once the move is on the disk, so the folder
  // needs no flush of its own.
  if (!::MoveFileExW(temporary_.c_str(), target_.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = ::GetLastError();
    // A program that opened the file since the export began: the move says only "access denied".
    if (error == ERROR_ACCESS_DENIED && open_elsewhere(target_)) {
      throw_windows_error(ERROR_SHARING_VIOLATION);
    }
    throw_windows_error(error);
  }
  temporary_.clear();
}

}  // namespace tarivo::platform
