#include "config/build_version.h"

#include "build_version_generated.h"

std::string buildVersionText(const std::string& program) {
  return program + " " + KIV_PROJECT_VERSION + " (commit " + KIV_BUILD_COMMIT + ")";
}
