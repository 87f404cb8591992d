#include "line_player.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "process.h"

namespace swipe {

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The command line as CreateProcessA would read it (the ANSI code page).
std::wstring Wide(const std::string& text) {
  const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), length);
  wide.pop_back();  // the terminator
  return wide;
}

// Time for the player to start, connect and drain the server's buffers.
constexpr std::chrono::milliseconds kPlayerSlack{1500};

}  // namespace

LinePlayback::LinePlayback(const std::vector<std::int16_t>& samples, const std::string& name,
                           const std::string& sink) {
  over_ = std::chrono::steady_clock::now();
  const std::string player = Environment("PULSE_PLAYER");
  const std::string folder = Environment("CAPTURE_SCRATCH");
  if (player.empty() || folder.empty()) {
    error_ = "PULSE_PLAYER or CAPTURE_SCRATCH not set";
    return;
  }

  const std::string unixPath = folder + "/" + name + ".raw";
  std::string windowsPath = "Z:" + unixPath;
  for (char& c : windowsPath) {
    if (c == '/') c = '\\';
  }
  std::vector<unsigned char> bytes;
  bytes.reserve(samples.size() * 2);
  for (std::int16_t s : samples) {
    const auto u = static_cast<std::uint16_t>(s);
    bytes.push_back(static_cast<unsigned char>(u & 0xFF));
    bytes.push_back(static_cast<unsigned char>(u >> 8));
  }
  std::FILE* file = std::fopen(windowsPath.c_str(), "wb");
  const bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (!file || std::fclose(file) != 0 || !written) {
    error_ = "cannot write " + windowsPath;
    return;
  }

  // The whole sound is handed to the server at once (a target latency longer than the sound),
  // so a busy machine that keeps the player from running cannot cut silence into it.
  const auto length = std::chrono::milliseconds(samples.size() * 1000 / 44100);
  std::string command = player +
                        " --playback --raw --format=s16le --rate=44100 --channels=1"
                        " --device=" + sink + " --latency-msec=" +
                        std::to_string(length.count() + 1000) + " " + unixPath;
  test_support::ChildProcess process;
  if (DWORD error = test_support::StartProcess(Wide(command), false, process)) {
    error_ = "cannot start " + player + " (error " + std::to_string(error) + ")";
    return;
  }
  over_ += length + kPlayerSlack;
}

LinePlayback::~LinePlayback() { std::this_thread::sleep_until(over_); }

}  // namespace swipe
