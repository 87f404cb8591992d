// What every target of the campaign shares: how an input reports a broken invariant, and the
// counts the summary line prints.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace comfuzz {

// One input of one target: its seed and index name it for a replay.
class Input {
 public:
  Input(const char* target, std::uint64_t seed, std::uint64_t index, bool verbose)
      : target_(target), seed_(seed), index_(index), verbose_(verbose) {}

  // A broken invariant: printed at once with the command that replays it.
  void Finding(const std::string& what);
  // Progress of a replayed input (--replay), silent otherwise.
  void Trace(const std::string& what) const;
  // One call made on the control.
  void Executed() { ++executions_; }

  std::uint64_t executions() const { return executions_; }
  std::uint64_t findings() const { return findings_; }
  bool verbose() const { return verbose_; }

 private:
  const char* target_;
  std::uint64_t seed_;
  std::uint64_t index_;
  bool verbose_;
  std::uint64_t executions_ = 0;
  std::uint64_t findings_ = 0;
};

std::string Hex(HRESULT hr);

// The process heaps checked whole: false when Wine's heap checks find damage.
bool HeapsIntact();

// The targets; each runs one input.
void RunStreamInput(std::uint64_t seed, std::uint64_t index, Input& input);
void RunDispatchInput(std::uint64_t seed, std::uint64_t index, Input& input);
void RunSinkInput(std::uint64_t seed, std::uint64_t index, Input& input);

// Set up and taken down once per target run (the sink target serves the stand-in SDK).
void BeginSinkTarget();
void EndSinkTarget();

}  // namespace comfuzz
