// A host whose standard output is a pipe its parent does not read (stuck_output_test): first a
// thread of its own fills the pipe with a write that cannot end until the parent reads, then the
// host records and reads three times; every call must return. It says so by setting the event
// named by its first argument, waits until the parent has read the pipe (the second event),
// records and reads once more, and waits for the parent to have seen that recording's lines
// (the third) before it ends. Exit code 0 when every call succeeded; it writes nothing else to
// its standard output.
#include <windows.h>
#include <ole2.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bstr.h"
#include "com_ptr.h"
#include "handles.h"
#include "loaded_server.h"
#include "Velquist.h"

namespace {

// More than any pipe holds, of empty lines only: a write larger than the pipe is not atomic, and
// wherever the control's lines come between its parts, they stay whole lines.
std::vector<char> FillerBlock() { return std::vector<char>(1 << 20, '\n'); }

DWORD WINAPI Fill(void* block) {
  const auto& bytes = *static_cast<std::vector<char>*>(block);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
            &written, nullptr);
  return written == bytes.size() ? 0 : 1;
}

bool RecordAndRead(IVelquist* control) {
  activex::Bstr text;
  // With no sound server the start fails for want of an input, after its console lines.
  const bool ok = control->StartRecording(1) == HRESULT_FROM_WIN32(ERROR_DEV_NOT_EXIST) &&
                  control->get_GetTrack2(text.put()) == S_OK && text.get() != nullptr;
  if (!ok) std::fprintf(stderr, "stuck_output_host: a call failed\n");
  return ok;
}

winbase::KernelHandle OpenNamedEvent(const wchar_t* name) {
  return winbase::KernelHandle(OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, name));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  winbase::KernelHandle stuckDone = OpenNamedEvent(argv[1]);
  winbase::KernelHandle drained = OpenNamedEvent(argv[2]);
  winbase::KernelHandle seen = OpenNamedEvent(argv[3]);
  if (!stuckDone || !drained || !seen) return 3;

  std::vector<char> block = FillerBlock();
  winbase::KernelHandle filler(CreateThread(nullptr, 0, &Fill, &block, 0, nullptr));
  if (!filler) return 4;
  // The filler's write is under way (and the pipe full) once it has not ended at once.
  if (WaitForSingleObject(filler.get(), 200) != WAIT_TIMEOUT) return 5;

  if (FAILED(CoInitialize(nullptr))) return 6;
  bool ok = true;
  {
    static const registry_test::LoadedServer server(VELQUIST_PATH);
    activex::ComPtr<IVelquist> control;
    if (server.Create(CLSID_Velquist, control) != S_OK) return 7;
    for (int i = 0; i < 3; ++i) ok = RecordAndRead(control.get()) && ok;
    SetEvent(stuckDone.get());

    // The parent reads now: the filler's write ends, the queued lines follow.
    if (WaitForSingleObject(drained.get(), 60000) != WAIT_OBJECT_0) return 8;
    if (WaitForSingleObject(filler.get(), 60000) != WAIT_OBJECT_0) return 9;
    ok = RecordAndRead(control.get()) && ok;
    if (WaitForSingleObject(seen.get(), 60000) != WAIT_OBJECT_0) return 10;
  }
  CoUninitialize();
  return ok ? 0 : 1;
}
