// libFuzzer target: the registry script parser on any text. Each input byte becomes one
// character (the scripts are plain ASCII), parsed with the variables a server passes.
// Whatever the text, the parser must end with a script or with an error that names a line,
// without reading past the text or any undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "registry_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::wstring text(data, data + size);
  // The variables a server's module gives its scripts (activex::ClassEntryOf), with made-up
  // values.
  static const std::vector<activex::ScriptVariable> vars = {
      {L"MODULE", L"C:\\Program Files\\Controls\\Server.dll"},
      {L"APPID", L"{00000000-0000-0000-0000-00000000000A}"},
      {L"LIBID", L"{00000000-0000-0000-0000-00000000000B}"},
      {L"CLSID", L"{00000000-0000-0000-0000-00000000000C}"},
      {L"PROGID", L"Server.Thing.1"},
      {L"VIPROGID", L"Server.Thing"},
      {L"DESCRIPTION", L"Thing Class"},
      {L"OLEMISC", L"131473"},
      {L"TOOLBOXBITMAP", L"102"},
  };
  const activex::ParseResult result = activex::ParseRegistryScript(text, vars);
  if (!result.ok && (result.error.empty() || result.line < 1)) __builtin_trap();
  return 0;
}
