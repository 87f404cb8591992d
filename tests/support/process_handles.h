// The handles of this process as the system lists them (the system's handle table, filtered by
// process id), for tests that check nothing is left behind. GetProcessHandleCount is no help
// under Wine, which answers 0 whatever the process holds.
#pragma once

#include <map>
#include <string>

namespace test_support {

// How many handles this process holds; -1 when the system would not list them.
long ProcessHandleCount();

// This process's handles counted by object type ("Event", "Thread", "Key", ...); empty when the
// system would not list them.
std::map<std::wstring, long> ProcessHandlesByType();

// The process's committed private memory, counted region by region with VirtualQuery (Wine
// answers the process's memory counters with 0).
unsigned long long CommittedPrivateBytes();

}  // namespace test_support
