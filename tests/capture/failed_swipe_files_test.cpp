// The failed-swipe files on Windows: the user's registry value turns them on and the machine's
// policy forbids them, each buffer becomes a standard WAV file in the named folder readable only
// by the user, SYSTEM and Administrators, only the newest 20 stay whatever file resists, and a
// folder that cannot be written changes nothing.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "failed_swipe_files.h"
#include "file_names.h"
#include "handles.h"
#include "line_sink.h"
#include "settings.h"
#include "wav_file.h"

namespace {

using swipe::FailedSwipeFiles;
constexpr const winbase::Setting& kFolder = winbase::settings::kFailedSwipeFolder;
using Bytes = std::vector<unsigned char>;

// Sets the value for the length of a test and puts back what was there (usually nothing).
class DiagnosticsValue {
 public:
  DiagnosticsValue() {
    DWORD size = sizeof saved_;
    had_ = RegGetValueW(HKEY_CURRENT_USER, kFolder.preferenceKey, kFolder.name,
                        RRF_RT_REG_SZ, nullptr, saved_, &size) == ERROR_SUCCESS;
  }
  ~DiagnosticsValue() {
    if (had_)
      Set(saved_);
    else
      Remove();
  }
  void Set(const std::wstring& folder) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kFolder.preferenceKey, kFolder.name,
                              REG_SZ, folder.c_str(),
                              static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  void Remove() {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kFolder.preferenceKey, kFolder.name);
  }

 private:
  bool had_ = false;
  wchar_t saved_[MAX_PATH] = {};
};

std::wstring NewFolder(const wchar_t* name) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  std::wstring folder = std::wstring(temp) + name;
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

// The folder's failed-swipe files, sorted by name.
std::vector<std::wstring> Files(const std::wstring& folder) {
  return test_support::FileNames(folder + L"\\failed-swipe-*.wav");
}

void RemoveFolder(const std::wstring& folder) {
  for (const std::wstring& name : test_support::FileNames(folder + L"\\*"))
    DeleteFileW((folder + L"\\" + name).c_str());
  RemoveDirectoryW(folder.c_str());
}

Bytes Read(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Samples(std::size_t bytes) {
  Bytes samples(bytes);
  for (std::size_t i = 0; i < bytes; ++i) samples[i] = static_cast<unsigned char>(i * 31 + 7);
  return samples;
}

TEST(FailedSwipeFiles, WithoutTheValueNothingIsKept) {
  DiagnosticsValue value;
  value.Remove();
  FailedSwipeFiles files;
  EXPECT_FALSE(files.Begin());
  value.Set(L"");
  EXPECT_FALSE(files.Begin()) << "an empty value names no folder";
}

TEST(FailedSwipeFiles, EachBufferIsAWavFileAsRecorded) {
  DiagnosticsValue value;
  const std::wstring folder = NewFolder(L"failed_swipes_one");
  value.Set(folder + L"\\");  // a trailing separator is fine
  FailedSwipeFiles files;
  ASSERT_TRUE(files.Begin());
  const Bytes samples = Samples(176400);
  files.Save(samples.data(), static_cast<std::int32_t>(samples.size()));

  const std::vector<std::wstring> names = Files(folder);
  ASSERT_EQ(names.size(), 1u);
  // failed-swipe-YYYYMMDD-HHMMSS-mmm.wav, in local time
  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t today[16];
  swprintf(today, 16, L"%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
  EXPECT_EQ(names[0].size(), std::wstring(L"failed-swipe-20261213-083512-123.wav").size());
  EXPECT_EQ(names[0].substr(13, 8), today) << "named by date and time";

  const Bytes file = Read(folder + L"\\" + names[0]);
  const auto header = swipe::WavHeader(static_cast<std::uint32_t>(samples.size()));
  ASSERT_EQ(file.size(), header.size() + samples.size());
  EXPECT_TRUE(std::equal(header.begin(), header.end(), file.begin()));
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), file.begin() + header.size()));
  RemoveFolder(folder);
}

TEST(FailedSwipeFiles, OnlyTheNewestTwentyStay) {
  DiagnosticsValue value;
  const std::wstring folder = NewFolder(L"failed_swipes_many");
  // 22 older files, by their names from an earlier day, and one that is no failed swipe.
  for (int i = 0; i < 22; ++i) {
    wchar_t name[64];
    swprintf(name, 64, L"\\failed-swipe-20200101-0000%02d-000.wav", i);
    std::ofstream((folder + name).c_str()) << "old";
  }
  std::ofstream((folder + L"\\notes.txt").c_str()) << "kept";
  value.Set(folder);
  FailedSwipeFiles files;
  ASSERT_TRUE(files.Begin());
  const Bytes samples = Samples(1000);
  files.Save(samples.data(), static_cast<std::int32_t>(samples.size()));

  const std::vector<std::wstring> names = Files(folder);
  ASSERT_EQ(names.size(), 20u);
  EXPECT_EQ(names.front(), L"failed-swipe-20200101-000003-000.wav") << "the three oldest went";
  EXPECT_EQ(Read(folder + L"\\" + names.back()).size(), 44u + samples.size())
      << "the new file is kept";
  EXPECT_EQ(Read(folder + L"\\notes.txt"), (Bytes{'k', 'e', 'p', 't'}));
  RemoveFolder(folder);
}

TEST(FailedSwipeFiles, AFolderThatCannotBeWrittenChangesNothing) {
  DiagnosticsValue value;
  const std::wstring folder = NewFolder(L"failed_swipes_none");
  RemoveFolder(folder);
  value.Set(folder + L"\\missing");  // not there, and nothing makes it
  FailedSwipeFiles files;
  ASSERT_TRUE(files.Begin());
  const Bytes samples = Samples(1000);
  Bytes given = samples;
  files.Save(given.data(), static_cast<std::int32_t>(given.size()));
  EXPECT_EQ(given, samples);
  EXPECT_EQ(GetFileAttributesW(folder.c_str()), INVALID_FILE_ATTRIBUTES);
}


// Makes `count` old failed-swipe files (named from an earlier day, oldest first) in `folder`.
void OldFiles(const std::wstring& folder, int count) {
  for (int i = 0; i < count; ++i) {
    wchar_t name[64];
    swprintf(name, 64, L"\\failed-swipe-20200101-0000%02d-000.wav", i);
    std::ofstream((folder + name).c_str()) << "old";
  }
}

// One file that resists deletion, the oldest of 20: the folder stays at 20 all the same, the
// new file among them. A read-only one goes; one in use stays and the next oldest goes instead.
TEST(FailedSwipeFiles, TheNewestTwentyStayWhateverOneFileResists) {
  enum class Resists { readOnly, inUse };
  for (const Resists resists : {Resists::readOnly, Resists::inUse}) {
    SCOPED_TRACE(resists == Resists::readOnly ? "read-only" : "in use");
    DiagnosticsValue value;
    const std::wstring folder = NewFolder(L"failed_swipes_resisting");
    OldFiles(folder, 20);
    const std::wstring oldest = folder + L"\\failed-swipe-20200101-000000-000.wav";
    winbase::File held;
    if (resists == Resists::readOnly) {
      ASSERT_TRUE(SetFileAttributesW(oldest.c_str(), FILE_ATTRIBUTE_READONLY));
    } else {
      held.Reset(CreateFileW(oldest.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             0, nullptr));
      ASSERT_TRUE(held);
    }
    value.Set(folder);
    FailedSwipeFiles files;
    ASSERT_TRUE(files.Begin());
    const Bytes samples = Samples(1000);
    for (int i = 0; i < 3; ++i) {
      files.Save(samples.data(), static_cast<std::int32_t>(samples.size()));
      Sleep(2);  // a new name each time
    }
    const std::vector<std::wstring> names = Files(folder);
    EXPECT_EQ(names.size(), 20u) << "bounded";
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::wstring& n) { return n.find(L"-2020") == std::wstring::npos; }),
              3) << "the three new files are kept";
    if (resists == Resists::inUse) {
      EXPECT_EQ(names.front(), L"failed-swipe-20200101-000000-000.wav") << "in use: it stays";
      EXPECT_EQ(names[1], L"failed-swipe-20200101-000004-000.wav") << "the next three went";
      held.Reset();
    } else {
      EXPECT_EQ(names.front(), L"failed-swipe-20200101-000003-000.wav") << "the three oldest went";
    }
    RemoveFolder(folder);
  }
}

// A file appears under its final name only once complete; what a process ended in the middle of
// a write left under the temporary name is no failed swipe, and the next save removes it.
TEST(FailedSwipeFiles, WrittenUnderATemporaryNameAndLeftoversRemoved) {
  DiagnosticsValue value;
  RemoveFolder(NewFolder(L"failed_swipes_partial"));  // nothing from an earlier run
  const std::wstring folder = NewFolder(L"failed_swipes_partial");
  const std::wstring leftover = folder + L"\\failed-swipe-20200101-000000-000.wav.partial";
  std::ofstream(leftover.c_str()) << "RIFF, cut short";
  value.Set(folder);
  FailedSwipeFiles files;
  ASSERT_TRUE(files.Begin());
  const Bytes samples = Samples(5000);
  files.Save(samples.data(), static_cast<std::int32_t>(samples.size()));
  const std::vector<std::wstring> all = test_support::FileNames(folder + L"\\failed-swipe-*");
  ASSERT_EQ(all.size(), 1u) << "the leftover is gone, no temporary name is left";
  EXPECT_EQ(all[0].substr(all[0].size() - 4), L".wav");
  EXPECT_EQ(Read(folder + L"\\" + all[0]).size(), 44u + samples.size());
  RemoveFolder(folder);
}

// The calling process's user as a SID string.
std::wstring UserSid() {
  winbase::KernelHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return L"";
  unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  std::wstring text;
  wchar_t* sid = nullptr;
  if (GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &size) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
    text = sid;
    LocalFree(sid);
  }
  return text;
}

// The file's security descriptor, read back from the file system: owned by the user, and an
// access list that allows the user (fully) and otherwise only SYSTEM and Administrators: no entry
// for Everyone or Users, as a file made with the folder's defaults has. (Wine keeps no security
// descriptor of its own for a file: it reads one back from the Unix mode the control's
// descriptor gave the file, so a protected list and the Administrators entry are not seen there.)
TEST(FailedSwipeFiles, OnlyTheUserSystemAndAdministratorsMayReadThem) {
  DiagnosticsValue value;
  const std::wstring folder = NewFolder(L"failed_swipes_private");
  value.Set(folder);
  FailedSwipeFiles files;
  ASSERT_TRUE(files.Begin());
  const Bytes samples = Samples(1000);
  files.Save(samples.data(), static_cast<std::int32_t>(samples.size()));
  const std::vector<std::wstring> names = Files(folder);
  ASSERT_EQ(names.size(), 1u);

  const std::wstring path = folder + L"\\" + names[0];
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                  OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                  nullptr, &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  const std::wstring user = UserSid();
  ASSERT_FALSE(user.empty());
  wchar_t* text = nullptr;
  ASSERT_TRUE(ConvertSidToStringSidW(owner, &text));
  EXPECT_EQ(std::wstring(text), user) << "owned by the user";
  LocalFree(text);

  ASSERT_NE(dacl, nullptr) << "a null list would let everybody in";
  bool userHasAll = false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    if (static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* entry = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    ASSERT_TRUE(ConvertSidToStringSidW(&entry->SidStart, &text));
    const std::wstring sid = text;
    LocalFree(text);
    EXPECT_TRUE(sid == user || sid == L"S-1-5-18" || sid == L"S-1-5-32-544")
        << "access allowed to " << std::string(sid.begin(), sid.end());
    if (sid == user) userHasAll = (entry->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
  }
  EXPECT_TRUE(userHasAll);
  LocalFree(descriptor);
  RemoveFolder(folder);
}

class KeptLines final : public swipe::LineSink {
 public:
  void WriteLine(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

// The machine policy forbids failed-swipe files whatever the user's value says, and a recording
// that finds the user's value set says it was ignored and why. A value of another type counts as
// forbidding (the policy guards card data); 0 allows.
TEST(FailedSwipeFiles, TheMachinePolicyForbidsThemAndSaysSo) {
  struct Case {
    const char* name;
    DWORD type;  // REG_NONE: no policy value
    DWORD data;
    bool folderSet;
    bool kept;
    bool said;
  } cases[] = {
      {"policy 1", REG_DWORD, 1, true, false, true},
      {"policy 0", REG_DWORD, 0, true, true, false},
      {"policy of another type", REG_SZ, 0, true, false, true},
      {"no policy", REG_NONE, 0, true, true, false},
      {"policy 1 and no folder", REG_DWORD, 1, false, false, false},
  };
  const std::wstring folder = NewFolder(L"failed_swipes_policy");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiagnosticsValue value;
    if (c.folderSet) value.Set(folder); else value.Remove();
    const wchar_t* key = winbase::kPolicyKey;
    const wchar_t* name = winbase::settings::kDisableFailedSwipeFiles.name;
    if (c.type == REG_DWORD) {
      ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, name, REG_DWORD, &c.data, sizeof c.data),
                ERROR_SUCCESS);
    } else if (c.type == REG_SZ) {
      ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, name, REG_SZ, L"1", 2 * sizeof(wchar_t)),
                ERROR_SUCCESS);
    }
    KeptLines lines;
    FailedSwipeFiles files(&lines);
    const bool kept = files.Begin();
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, key, name);
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(lines.lines, c.said ? std::vector<std::string>{FailedSwipeFiles::kIgnoredLine}
                                  : std::vector<std::string>{});
    const Bytes samples = Samples(1000);
    files.Save(samples.data(), static_cast<std::int32_t>(samples.size()));
    EXPECT_EQ(Files(folder).size(), c.kept ? 1u : 0u);
    for (const std::wstring& n : Files(folder)) DeleteFileW((folder + L"\\" + n).c_str());
  }
  RemoveFolder(folder);
}

}  // namespace
