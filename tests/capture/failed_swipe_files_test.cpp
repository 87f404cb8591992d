// The failed-swipe files on Windows: the user's registry value turns them on, each buffer becomes
// a standard WAV file in the named folder, only the newest 20 stay, and a folder that cannot be
// written changes nothing.
#include <windows.h>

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
#include "wav_file.h"

namespace {

using swipe::FailedSwipeFiles;
using Bytes = std::vector<unsigned char>;

// Sets the value for the length of a test and puts back what was there (usually nothing).
class DiagnosticsValue {
 public:
  DiagnosticsValue() {
    DWORD size = sizeof saved_;
    had_ = RegGetValueW(HKEY_CURRENT_USER, FailedSwipeFiles::kKey, FailedSwipeFiles::kValue,
                        RRF_RT_REG_SZ, nullptr, saved_, &size) == ERROR_SUCCESS;
  }
  ~DiagnosticsValue() {
    if (had_)
      Set(saved_);
    else
      Remove();
  }
  void Set(const std::wstring& folder) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, FailedSwipeFiles::kKey, FailedSwipeFiles::kValue,
                              REG_SZ, folder.c_str(),
                              static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  void Remove() {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, FailedSwipeFiles::kKey, FailedSwipeFiles::kValue);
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

}  // namespace
