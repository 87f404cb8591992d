#include "failed_swipe_files.h"

#include <cwchar>

#include "wav_file.h"

namespace swipe {

namespace {

constexpr wchar_t kPrefix[] = L"failed-swipe-";

// Closes a file handle when it goes.
struct FileHandle {
  HANDLE handle;
  ~FileHandle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

bool WriteAll(HANDLE file, const void* bytes, DWORD count) {
  DWORD written = 0;
  return WriteFile(file, bytes, count, &written, nullptr) && written == count;
}

}  // namespace

bool FailedSwipeFiles::Begin() {
  folder_[0] = L'\0';
  wchar_t value[MAX_PATH] = {};
  DWORD size = sizeof value - sizeof(wchar_t);
  DWORD type = 0;
  // A REG_EXPAND_SZ value comes back expanded.
  if (RegGetValueW(HKEY_CURRENT_USER, kKey, kValue, RRF_RT_REG_SZ, &type,
                   value, &size) != ERROR_SUCCESS ||
      value[0] == L'\0') {
    return false;
  }
  // Room for the separator and the longest file name: failed-swipe-YYYYMMDD-HHMMSS-mmm.wav.
  std::size_t length = std::wcslen(value);
  while (length > 0 && (value[length - 1] == L'\\' || value[length - 1] == L'/')) value[--length] = 0;
  if (length == 0 || length + 48 >= MAX_PATH) return false;
  std::wmemcpy(folder_, value, length + 1);
  std::swprintf(pattern_, MAX_PATH, L"%ls\\%ls*.wav", folder_, kPrefix);
  return true;
}

void FailedSwipeFiles::Save(const unsigned char* samples, std::int32_t byteCount) {
  if (folder_[0] == L'\0' || byteCount <= 0) return;
  const DWORD bytes = static_cast<DWORD>(byteCount) & ~DWORD{1};  // whole samples
  SYSTEMTIME now;
  GetLocalTime(&now);
  std::swprintf(path_, MAX_PATH, L"%ls\\%ls%04u%02u%02u-%02u%02u%02u-%03u.wav", folder_, kPrefix,
                now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                now.wMilliseconds);
  {
    FileHandle file{CreateFileW(path_, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE) return;  // a folder that cannot be written
    const auto header = WavHeader(bytes);
    const bool written = WriteAll(file.handle, header.data(), static_cast<DWORD>(header.size())) &&
                         WriteAll(file.handle, samples, bytes);
    if (!written) {
      CloseHandle(file.handle);
      file.handle = INVALID_HANDLE_VALUE;
      DeleteFileW(path_);  // no half file is left
      return;
    }
  }
  KeepNewest();
}

// Names sort as their dates and times do: while more than kKept are there, the first by name goes.
void FailedSwipeFiles::KeepNewest() {
  for (;;) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern_, &found);
    if (search == INVALID_HANDLE_VALUE) return;
    int count = 0;
    wchar_t oldest[MAX_PATH] = {};
    do {
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      if (count++ == 0 || std::wcscmp(found.cFileName, oldest) < 0)
        std::wcsncpy(oldest, found.cFileName, MAX_PATH - 1);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    if (count <= kKept) return;
    std::swprintf(path_, MAX_PATH, L"%ls\\%ls", folder_, oldest);
    if (!DeleteFileW(path_)) return;
  }
}

}  // namespace swipe
