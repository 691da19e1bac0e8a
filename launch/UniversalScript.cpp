/*
 * Runs script kLaunchScript with one process-wide set of options, adding each variant value as a
 * parameter through ParameterAdder before completing the call. SetUniversalScriptOptions replaces
 * those options for every later run.
 */
#include "launch/UniversalScript.h"

#include <charconv>

namespace {

constexpr int kLaunchScript = 168;

fw::ScriptOptions& Options() {
  static fw::ScriptOptions options;
  return options;
}

std::string DoubleText(double value) {
  char buffer[64];
  // std::to_chars without a format gives the shortest text that reads back as the same double, so
  // 0.5 becomes "0.5".
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

struct ParameterAdder {
  fw::ScriptCall& call;
  void operator()(std::int32_t value) const { call.AddIntegerParameter(value); }
  void operator()(const std::string& value) const { call.AddStringParameter(value); }
  void operator()(double value) const { call.AddStringParameter(DoubleText(value)); }
  void operator()(bool value) const { call.AddStringParameter(value ? "True" : "False"); }
};

}  // namespace

void UniversalScript(const std::vector<UniversalScriptValue>& values) {
  if (values.empty()) {
    fw::RunScript(kLaunchScript, Options());
    return;
  }
  fw::ScriptCall call(kLaunchScript, Options());
  for (const auto& value : values) std::visit(ParameterAdder{call}, value);
  call.Complete();
}

void SetUniversalScriptOptions(fw::ScriptOptions options) { Options() = std::move(options); }
