// Places where a test stands in for a crash: a process whose environment has
// KIV_TEST_KILL_AT naming a step sends itself SIGKILL when it reaches that step, so the test
// can look at what a crash there leaves behind. Without the variable nothing happens.
#pragma once

#include <string>

// The variable that names the step.
constexpr const char* CrashPointVariable = "KIV_TEST_KILL_AT";

void crashPoint(const std::string& step);
