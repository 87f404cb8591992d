// com_fuzz: hostile input at the COM surface of both controls, in this process, under whatever
// heap checking Wine runs with (WINEDEBUG=warn+heap poisons freed memory, so a use after free
// faults).
//
//   com_fuzz --target stream|dispatch|sink|all [--seed S] [--count N] [--seconds T]
//   com_fuzz --target T --seed S --replay N     one input again, with every call traced
//
// Targets: "stream" (persisted data into IPersistStreamInit/IPersistStorage), "dispatch"
// (IDispatch::Invoke of both controls), "sink" (the fingerprint control's SDK event sink). The
// fingerprint control runs against the registered simulated SDK (FingerSdkSim.dll), except in
// "sink", where an in-process stand-in SDK serves it. A finding is a broken invariant, printed
// with the replay command; the program exits 1 when there was any.
#include <windows.h>
#include <ole2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "campaign.h"
#include "hostile_args.h"
#include "process_handles.h"

namespace comfuzz {

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

void Input::Finding(const std::string& what) {
  ++findings_;
  std::printf("FINDING %s seed %llu input %llu: %s\n  replay: com_fuzz --target %s --seed %llu --replay %llu\n",
              target_, static_cast<unsigned long long>(seed_), static_cast<unsigned long long>(index_),
              what.c_str(), target_, static_cast<unsigned long long>(seed_),
              static_cast<unsigned long long>(index_));
  std::fflush(stdout);
}

void Input::Trace(const std::string& what) const {
  if (!verbose_) return;
  std::printf("  %s\n", what.c_str());
  std::fflush(stdout);
}

bool HeapsIntact() {
  HANDLE heaps[64];
  const DWORD count = GetProcessHeaps(64, heaps);
  for (DWORD i = 0; i < count && i < 64; ++i)
    if (!HeapValidate(heaps[i], 0, nullptr)) return false;
  return true;
}

}  // namespace comfuzz

namespace {

struct Options {
  std::vector<std::string> targets;
  unsigned long long seed = 1;
  unsigned long long count = 0;  // 0: no limit
  double seconds = 0;            // 0: no limit
  bool replay = false;
  unsigned long long replayIndex = 0;
};

int Usage() {
  std::fprintf(stderr,
               "usage: com_fuzz --target stream|dispatch|sink|all [--seed S] [--count N] "
               "[--seconds T] [--replay N]\n");
  return 2;
}

// Messages the simulated SDK posts to this thread (its device-named event) go where a host's
// loop would send them.
void PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

using RunInput = void (*)(std::uint64_t, std::uint64_t, comfuzz::Input&);

// The input running now, named when the process faults: a crash is a finding like any other,
// printed with its replay command before Wine's debugger ends the process.
struct Running {
  const char* target = "";
  unsigned long long seed = 0, index = 0;
} running;

LONG WINAPI OnFault(EXCEPTION_POINTERS* fault) {
  std::printf("FINDING %s seed %llu input %llu: the process faulted (exception 0x%08lX at %p)\n"
              "  replay: com_fuzz --target %s --seed %llu --replay %llu\n",
              running.target, running.seed, running.index,
              static_cast<unsigned long>(fault->ExceptionRecord->ExceptionCode),
              fault->ExceptionRecord->ExceptionAddress, running.target, running.seed,
              running.index);
  std::fflush(stdout);
  return EXCEPTION_CONTINUE_SEARCH;  // on to the debugger, which prints the backtrace
}

unsigned long long Campaign(const std::string& target, const Options& o) {
  RunInput run = target == "stream"     ? comfuzz::RunStreamInput
                 : target == "dispatch" ? comfuzz::RunDispatchInput
                                        : comfuzz::RunSinkInput;
  if (target == "sink") comfuzz::BeginSinkTarget();
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  unsigned long long executions = 0, findings = 0, inputs = 0;
  const unsigned long long first = o.replay ? o.replayIndex : 0;
  for (unsigned long long index = first;; ++index) {
    if (o.replay && index != o.replayIndex) break;
    if (!o.replay && o.count && inputs >= o.count) break;
    if (!o.replay && o.seconds > 0 && elapsed() >= o.seconds) break;
    if (!o.replay && !o.count && o.seconds <= 0 && inputs >= 1000) break;  // the default length
    comfuzz::Input input(target.c_str(), o.seed, index, o.replay);
    if (o.replay) std::printf("%s seed %llu input %llu:\n", target.c_str(), o.seed, index);
    running = Running{target.c_str(), o.seed, index};
    run(o.seed, index, input);
    PumpMessages();
    ++inputs;
    // The heaps are walked whole now and then: damage is pinned to the last stretch of inputs.
    if ((o.replay || inputs % 32 == 0) && !comfuzz::HeapsIntact()) {
      input.Finding("the process heap is damaged (found after inputs up to this one)");
    }
    // Every object argument belongs to its input: one still alive was kept by someone.
    if (const long live = comfuzz::LiveArgumentObjects(); live > 0) {
      input.Finding(std::to_string(live) + " object arguments are still alive after the input");
    }
    executions += input.executions();
    findings += input.findings();
  }
  if (!comfuzz::HeapsIntact()) {
    ++findings;
    std::printf("FINDING %s seed %llu: the process heap is damaged at the end of the run\n",
                target.c_str(), o.seed);
  }
  if (target == "sink") comfuzz::EndSinkTarget();
  const unsigned long long memory = test_support::CommittedPrivateBytes();
  std::printf("com_fuzz %s: seed %llu, %llu inputs, %llu executions, %.1f s, %llu findings "
              "(private memory at the end %lu MiB)\n",
              target.c_str(), o.seed, inputs, executions, elapsed(), findings,
              static_cast<unsigned long>(memory >> 20));
  std::fflush(stdout);
  return findings;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    if (arg == "--target") {
      const std::string t = value;
      if (t == "all") o.targets = {"stream", "dispatch", "sink"};
      else if (t == "stream" || t == "dispatch" || t == "sink") o.targets = {t};
      else return Usage();
    } else if (arg == "--seed") {
      o.seed = std::strtoull(value, nullptr, 0);
    } else if (arg == "--count") {
      o.count = std::strtoull(value, nullptr, 0);
    } else if (arg == "--seconds") {
      o.seconds = std::strtod(value, nullptr);
    } else if (arg == "--replay") {
      o.replay = true;
      o.replayIndex = std::strtoull(value, nullptr, 0);
    } else {
      return Usage();
    }
  }
  if (o.targets.empty()) return Usage();
  SetUnhandledExceptionFilter(OnFault);
  if (FAILED(OleInitialize(nullptr))) {
    std::fprintf(stderr, "com_fuzz: OleInitialize failed\n");
    return 2;
  }
  unsigned long long findings = 0;
  for (const std::string& target : o.targets) findings += Campaign(target, o);
  OleUninitialize();
  return findings ? 1 : 0;
}
