#include "platform/crash_point.h"

#include <signal.h>

#include <cstdlib>

void crashPoint(const std::string& step) {
  const char* wanted = std::getenv(CrashPointVariable);
  if (wanted && step == wanted) ::raise(SIGKILL);
}
