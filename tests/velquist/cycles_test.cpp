// Many recordings started and stopped through the control on the real sound input: every cycle
// opens the device, queues its buffers and takes them back, and nothing may be left behind.
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "bstr.h"
#include "com_ptr.h"
#include "handles.h"
#include "loaded_server.h"
#include "process_handles.h"
#include "registry_snapshot.h"
#include "Velquist.h"

namespace {

using activex::ComPtr;

long HandleCount() { return test_support::ProcessHandleCount(); }

SIZE_T PrivateBytes() { return static_cast<SIZE_T>(test_support::CommittedPrivateBytes()); }

int ThreadCount() {
  winbase::KernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more;
       more = Thread32Next(snapshot.get(), &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  return count;
}

// The process's threads once those that end by themselves (the console's writer, the sound
// system's own) have ended: waits up to five seconds for the count to come down to `limit`.
int SettledThreadCount(int limit) {
  const ULONGLONG end = GetTickCount64() + 5000;
  int count = ThreadCount();
  while (count > limit && GetTickCount64() < end) {
    Sleep(20);
    count = ThreadCount();
  }
  return count;
}

// The count sees handles come and go (GetProcessHandleCount, which Wine answers with 0, would not):
// a leak would show.
TEST(VelquistCycles, TheHandleCountSeesALeak) {
  const long before = HandleCount();
  ASSERT_GT(before, 0);
  std::vector<winbase::KernelHandle> events;
  for (int i = 0; i < 50; ++i) events.emplace_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  EXPECT_EQ(HandleCount(), before + 50);
  events.clear();
  EXPECT_EQ(HandleCount(), before);
}

// The DLL loaded, used and unloaded by hand, ten times: no thread or event handle and no
// thread-local slot may stay behind (the threads library linked into the DLL kept one of each per
// cycle; with the slots gone, it aborts the process).
// Registry keys are not counted: Wine's own winmm.dll, loaded and unloaded with the DLL, keeps
// some of its own at each unload. Runs first, while nothing else holds the DLL.
TEST(VelquistCycles, LoadUseAndUnloadLeaveNoThreadOrEventHandle) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  const std::wstring path = registry_test::WindowsPath(VELQUIST_PATH);
  ASSERT_EQ(GetModuleHandleW(path.c_str()), nullptr) << "the DLL is loaded already";
  // The lowest free thread-local slot.
  auto freeSlot = [] {
    const DWORD slot = TlsAlloc();
    TlsFree(slot);
    return slot;
  };
  // Used here, probed, then unloaded here or (as when a thread of the server's own holds it a
  // little longer) by another thread.
  enum class Unloader { thisThread, anotherThread };
  for (const Unloader unloader : {Unloader::thisThread, Unloader::anotherThread}) {
    SCOPED_TRACE(unloader == Unloader::thisThread ? "unloaded by the thread that used it"
                                                  : "unloaded by another thread");
    auto cycle = [&] {
      winbase::Module loaded(LoadLibraryW(path.c_str()));
      ASSERT_TRUE(loaded);
      const HMODULE module = loaded.get();
      auto getClassObject = reinterpret_cast<HRESULT(WINAPI*)(REFCLSID, REFIID, void**)>(
          reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
      auto canUnloadNow = reinterpret_cast<HRESULT(WINAPI*)()>(
          reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
      {
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(getClassObject(CLSID_Velquist, IID_IClassFactory, factory.put_void()), S_OK);
        ComPtr<IVelquist> control;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IVelquist, control.put_void()), S_OK);
        activex::Bstr text;
        EXPECT_EQ(control->get_GetTrack2(text.put()), S_OK);  // takes the recording's locks
      }
      EXPECT_EQ(canUnloadNow(), S_OK);
      if (unloader == Unloader::thisThread) {
        loaded.Reset();
        return;
      }
      winbase::Module held(LoadLibraryW(path.c_str()));
      loaded.Reset();
      std::thread([&held] { held.Reset(); }).join();
    };
    cycle();
    auto before = test_support::ProcessHandlesByType();
    const DWORD slot = freeSlot();
    for (int i = 0; i < 10; ++i) cycle();
    auto after = test_support::ProcessHandlesByType();
    EXPECT_EQ(freeSlot(), slot) << "thread-local slots used up";
    EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr) << "unloaded after every cycle";
    EXPECT_EQ(after[L"Thread"], before[L"Thread"]);
    // A leak shows as one event per cycle; Wine keeps an event or two of its own now and then
    // (seen with both cores busy, never one per cycle).
    EXPECT_LE(after[L"Event"], before[L"Event"] + 2);
  }
  CoUninitialize();
}

TEST(VelquistCycles, StartAndStopLeaveNoThreadHandleOrHeapBlock) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  {
    static const registry_test::LoadedServer server(VELQUIST_PATH);
    ComPtr<IVelquist> control;
    ASSERT_EQ(server.Create(CLSID_Velquist, control), S_OK);

    // One cycle first, so that the sound system's own threads and handles are in place.
    activex::Bstr text;
    ASSERT_EQ(control->StartRecording(1), S_OK);
    Sleep(150);
    ASSERT_EQ(control->get_GetTrack2(text.put()), S_OK);
    const long handles = HandleCount();
    const int threads = ThreadCount();
    const SIZE_T memory = PrivateBytes();

    for (int i = 0; i < 150; ++i) {
      // Stop at every stage: right after the start, while the worker opens the device, and
      // with the device recording.
      ASSERT_EQ(control->StartRecording(i % 2 ? 1 : 65537), S_OK);
      if (i % 3) Sleep(i % 3 == 1 ? 5 : 150);
      ASSERT_EQ(control->get_GetTrack2(text.put()), S_OK);
      ASSERT_NE(text.get(), nullptr) << "an empty text, never a null one";
    }
    // The worker and the device are gone with every stop; allow the sound system a little slack.
    EXPECT_LE(SettledThreadCount(threads + 1), threads + 1);
    EXPECT_LE(HandleCount(), handles + 4);
    // 150 recordings took three buffers of one or two seconds each (88200 bytes a second)
    // from the heap: 60 MB had they been kept.
    EXPECT_LT(PrivateBytes(), memory + 8 * 1024 * 1024) << "capture buffers given back";
  }
  CoUninitialize();
}

}  // namespace
