/*
 * Lists the files a wildcard pattern matches through FindFirstFileW and FindNextFileW, sorted by
 * name.
 */
#include "file_names.h"

#include <windows.h>

#include <algorithm>

#include "handles.h"

namespace test_support {

std::vector<std::wstring> FileNames(const std::wstring& pattern) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  const HANDLE first = FindFirstFileW(pattern.c_str(), &found);
  if (first == INVALID_HANDLE_VALUE) return names;
  // Taken into ownership only after the failure check, so a failed search is never closed.
  const winbase::FindHandle search(first);
  do names.push_back(found.cFileName);
  while (FindNextFileW(search.get(), &found));
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace test_support
