#include "failed_swipe_files.h"

#include <sddl.h>

#include <cwchar>

#include "handles.h"
#include "settings.h"
#include "wav_file.h"

namespace swipe {

namespace {

constexpr wchar_t kPrefix[] = L"failed-swipe-";
constexpr wchar_t kPartial[] = L".partial";

bool WriteAll(HANDLE file, const void* bytes, DWORD count) {
  DWORD written = 0;
  return WriteFile(file, bytes, count, &written, nullptr) && written == count;
}

// What the settings say about failed swipes: the user's folder (empty when none) and whether
// the machine's policy forbids keeping them.
struct FailedSwipeSettings {
  wchar_t folder[MAX_PATH] = {};
  bool forbidden = false;
};

FailedSwipeSettings ReadSettings() {
  FailedSwipeSettings settings;
  // A REG_EXPAND_SZ value comes back expanded; one too long for a path names no folder.
  const winbase::SettingValue folder = winbase::ReadSetting(winbase::settings::kFailedSwipeFolder);
  if (folder.IsSet() && folder.text.size() < MAX_PATH)
    std::wmemcpy(settings.folder, folder.text.c_str(), folder.text.size() + 1);
  // A value that is there but cannot be read forbids too: the policy guards card data.
  const winbase::SettingValue policy =
      winbase::ReadPolicy(winbase::settings::kDisableFailedSwipeFiles);
  settings.forbidden = policy.state == winbase::ValueState::kUnreadable ||
                       (policy.IsSet() && policy.number != 0);
  return settings;
}

// The calling thread's user (its token's, impersonation included), as an SDDL SID string.
bool UserSid(wchar_t*& sid) {
  HANDLE token = nullptr;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
      !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return false;
  }
  const winbase::KernelHandle owned(token);
  union {
    TOKEN_USER user;
    unsigned char bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  } info;
  DWORD size = 0;
  return GetTokenInformation(token, TokenUser, &info, sizeof info, &size) &&
         ConvertSidToStringSidW(info.user.User.Sid, &sid);
}

}  // namespace

FailedSwipeFiles::~FailedSwipeFiles() {
  if (security_) LocalFree(security_);
}

// Owner the user; a protected list (nothing inherited from the folder) granting full access to
// the user, SYSTEM and Administrators, and nothing to anybody else.
bool FailedSwipeFiles::MakeSecurity() {
  if (security_) return true;
  wchar_t* sid = nullptr;
  if (!UserSid(sid)) return false;
  wchar_t sddl[256];
  const int made = std::swprintf(sddl, 256, L"O:%lsD:P(A;;FA;;;%ls)(A;;FA;;;SY)(A;;FA;;;BA)",
                                 sid, sid);
  LocalFree(sid);
  return made > 0 && ConvertStringSecurityDescriptorToSecurityDescriptorW(
                         sddl, SDDL_REVISION_1, &security_, nullptr);
}

bool FailedSwipeFiles::Begin() {
  folder_[0] = L'\0';
  FailedSwipeSettings settings = ReadSettings();
  wchar_t* value = settings.folder;
  if (value[0] == L'\0') return false;
  if (settings.forbidden) {
    if (notices_) notices_->WriteLine(kIgnoredLine);
    return false;
  }
  // Room for the separator and the longest file name: failed-swipe-YYYYMMDD-HHMMSS-mmm.wav.partial
  std::size_t length = std::wcslen(value);
  while (length > 0 && (value[length - 1] == L'\\' || value[length - 1] == L'/')) value[--length] = 0;
  if (length == 0 || length + 56 >= MAX_PATH) return false;
  if (!MakeSecurity()) return false;  // never a file others could read
  std::wmemcpy(folder_, value, length + 1);
  std::swprintf(pattern_, MAX_PATH, L"%ls\\%ls*.wav", folder_, kPrefix);
  std::swprintf(leftovers_, MAX_PATH, L"%ls\\%ls*%ls", folder_, kPrefix, kPartial);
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
  std::swprintf(partial_, MAX_PATH, L"%ls%ls", path_, kPartial);
  {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security_, FALSE};
    winbase::File file(CreateFileW(partial_, GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;  // a folder that cannot be written
    const auto header = WavHeader(bytes);
    const bool written = WriteAll(file.get(), header.data(), static_cast<DWORD>(header.size())) &&
                         WriteAll(file.get(), samples, bytes);
    if (!written) {
      file.Reset();
      DeleteFileW(partial_);  // no half file is left
      return;
    }
  }
  // Complete: under its final name, which no earlier file has (same millisecond: this one goes).
  if (!MoveFileExW(partial_, path_, 0)) {
    DeleteFileW(partial_);
    return;
  }
  const wchar_t* name = path_ + std::wcslen(folder_) + 1;
  wchar_t newest[64];
  std::wcsncpy(newest, name, 63);
  newest[63] = L'\0';
  KeepNewest(newest);
  RemoveLeftovers();
}

// Deletes folder\name, a read-only file included (its attribute is put back when it stays).
bool FailedSwipeFiles::Remove(const wchar_t* name) {
  std::swprintf(path_, MAX_PATH, L"%ls\\%ls", folder_, name);
  if (DeleteFileW(path_)) return true;
  const DWORD attributes = GetFileAttributesW(path_);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) return false;
  if (!SetFileAttributesW(path_, attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) return false;
  if (DeleteFileW(path_)) return true;
  SetFileAttributesW(path_, attributes);
  return false;
}

// Names sort as their dates and times do: while more than kKept are there, the oldest that can
// be deleted goes. Files that resist are passed over (they count among the kept ones); the file
// just written is never deleted. Each round lists the folder again: no memory is taken.
void FailedSwipeFiles::KeepNewest(const wchar_t* newest) {
  wchar_t resisted[MAX_PATH] = {};  // every name up to this one resisted deletion
  for (;;) {
    WIN32_FIND_DATAW found;
    const winbase::FindHandle search(FindFirstFileW(pattern_, &found));
    if (!search) return;
    int count = 0;
    bool candidate = false;
    wchar_t oldest[MAX_PATH] = {};  // the oldest not known to resist
    do {
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      ++count;
      if (std::wcscmp(found.cFileName, resisted) <= 0) continue;
      if (!candidate || std::wcscmp(found.cFileName, oldest) < 0) {
        std::wcsncpy(oldest, found.cFileName, MAX_PATH - 1);
        candidate = true;
      }
    } while (FindNextFileW(search.get(), &found));
    if (count <= kKept || !candidate || std::wcscmp(oldest, newest) >= 0) return;
    if (!Remove(oldest)) std::wcsncpy(resisted, oldest, MAX_PATH - 1);
  }
}

// Temporary files that a process ended in the middle of writing left behind. One being written
// now (by another recording) is open without sharing and cannot be deleted: it stays.
void FailedSwipeFiles::RemoveLeftovers() {
  WIN32_FIND_DATAW found;
  const winbase::FindHandle search(FindFirstFileW(leftovers_, &found));
  if (!search) return;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    std::swprintf(path_, MAX_PATH, L"%ls\\%ls", folder_, found.cFileName);
    DeleteFileW(path_);  // in use: left for a later save
  } while (FindNextFileW(search.get(), &found));
}

}  // namespace swipe
