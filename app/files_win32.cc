// The Windows side of app/files.h: wide-character calls only, so that no path passes through
// the ANSI code page.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "app/files.h"

namespace tpn {

namespace {

std::string error_text(std::string_view what, DWORD code) {
  wchar_t* buffer = nullptr;
  // With the allocate flag the system reserves the text itself and stores its address in buffer,
  // hence the cast and the LocalFree below.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring message = n && buffer ? std::wstring(buffer, n) : L"";
  if (buffer) LocalFree(buffer);
  // System messages usually end in a full stop and a line break. Stripping them turns "Access is
  // denied.\r\n" into "Access is denied", which fits inside a longer message.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.'))
    message.pop_back();
  std::string out(what);
  out += ": ";
  // The wide text converts to a path implicitly, so path_to_utf8 serves here as the UTF-16 to
  // UTF-8 conversion. A code without a system text is shown as its number.
  out += message.empty() ? "error " + std::to_string(code) : path_to_utf8(message);
  return out;
}

// Six characters that differ from call to call and from process to process.
std::wstring unique_suffix() {
  static std::atomic<std::uint64_t> counter{0};
  // The counter separates calls within the same clock tick, and the process id separates
  // processes. Names can still collide, so both callers create exclusively and try again.
  std::uint64_t n = GetTickCount64() * 7919u + GetCurrentProcessId() * 104729u + counter++;
  const wchar_t* digits = L"0123456789abcdefghijklmnopqrstuvwxyz";
  std::wstring out;
  // Writes the lowest base-36 digit first: n = 37 gives "110000". Higher digits of n are dropped.
  for (int i = 0; i < 6; ++i, n /= 36) out += digits[n % 36];
  return out;
}

// Temporaries of `path` (".<name>." and six characters) older than kStaleTemporaryAge, left by
// a writer that ended between creating and renaming.
void remove_stale_temporaries(const std::filesystem::path& path) {
  const std::wstring prefix = L"." + path.filename().wstring() + L".";
  const auto now = std::filesystem::file_time_type::clock::now();
  std::error_code ec;
  for (std::filesystem::directory_iterator it(path.parent_path(), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::wstring name = it->path().filename().wstring();
    // For "a.json" the prefix ".a.json." has 8 characters, so only names of exactly 14 qualify.
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
    std::error_code stat_ec;
    if (!it->is_regular_file(stat_ec) || it->is_symlink(stat_ec)) continue;
    const auto modified = it->last_write_time(stat_ec);
    // The age limit spares the temporary of a writer that is still running.
    if (!stat_ec && now - modified > kStaleTemporaryAge)
      std::filesystem::remove(it->path(), stat_ec);
  }
}

// Renames `from` over `to`. Another program that has the file open (a virus scanner, a backup
// or sync tool, an editor) makes the rename fail for a moment: tried again for about two
// seconds before giving up.
bool replace_with_retries(const std::filesystem::path& from, const std::filesystem::path& to) {
  DWORD pause = 10;
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
    const DWORD err = GetLastError();
    const bool held =
        err == ERROR_SHARING_VIOLATION || err == ERROR_ACCESS_DENIED || err == ERROR_LOCK_VIOLATION;
    if (!held || attempt == 12) {
      SetLastError(err);
      return false;
    }
    Sleep(pause);
    pause = std::min<DWORD>(pause * 2, 250);
  }
}

}  // namespace

std::optional<std::string> write_file_atomically(const std::filesystem::path& path,
                                                 std::string_view contents) {
  remove_stale_temporaries(path);
  std::filesystem::path temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temp = path.parent_path() / (L"." + path.filename().wstring() + L"." + unique_suffix());
    file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE)
    return error_text("cannot create a file next to " + path_to_utf8(path), GetLastError());

  auto fail = [&](std::string_view what) {
    const DWORD err = GetLastError();
    CloseHandle(file);
    DeleteFileW(temp.c_str());
    return error_text(what, err);
  };
  for (size_t done = 0; done < contents.size();) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(contents.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, contents.data() + done, chunk, &written, nullptr))
      return fail("cannot write " + path_to_utf8(temp));
    done += written;
  }
  if (!FlushFileBuffers(file)) return fail("cannot flush " + path_to_utf8(temp));
  if (!CloseHandle(file)) {
    const DWORD err = GetLastError();
    DeleteFileW(temp.c_str());
    return error_text("cannot close " + path_to_utf8(temp), err);
  }
  if (!replace_with_retries(temp, path)) {
    const DWORD err = GetLastError();
    DeleteFileW(temp.c_str());
    return error_text("cannot replace " + path_to_utf8(path), err);
  }
  return std::nullopt;
}

std::optional<std::string> make_unique_folder(const std::filesystem::path& parent,
                                              std::string_view prefix,
                                              std::filesystem::path& created) {
  // Going through a path turns the UTF-8 prefix into wide characters without the ANSI code page.
  const std::filesystem::path stem = path_from_utf8(prefix);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path folder = parent / (stem.wstring() + unique_suffix());
    // The call fails if the folder exists, so success proves that this call created it.
    if (CreateDirectoryW(folder.c_str(), nullptr)) {
      created = folder;
      return std::nullopt;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return error_text("cannot create a folder in " + path_to_utf8(parent), GetLastError());
}

}  // namespace tpn
