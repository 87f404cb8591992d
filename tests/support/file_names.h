// Listing a folder's files in tests.
#pragma once

#include <string>
#include <vector>

namespace test_support {

// The names (without folder) of the files matching `pattern`, e.g. "C:\dir\*.wav", sorted;
// none when nothing matches.
std::vector<std::wstring> FileNames(const std::wstring& pattern);

}  // namespace test_support
