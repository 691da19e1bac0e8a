// Runs the launch script, number 168 among the application's scripts.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/framework/core/script_runner.h"

// A value handed to the launch script: a 32-bit integer goes as an integer parameter,
// anything else as its text.
using UniversalScriptValue = std::variant<std::int32_t, std::string, double, bool>;

// Runs script 168 once with `values` as its parameters, in order, and waits for it. An
// empty list runs it without parameters. Reads no result; a script that is missing or
// fails raises the script runner's fw::ScriptException to the caller.
void UniversalScript(const std::vector<UniversalScriptValue>& values);

// Where and how script 168 is run; the default is the bundle's Resources folder.
// Tests point it at a folder of their own.
void SetUniversalScriptOptions(fw::ScriptOptions options);
