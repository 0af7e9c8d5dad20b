// The system's reason for a failure (an errno value) as the operator reads it: in the
// session's language for the reasons met when files are read, written and run, the system's
// own text for any other.
#pragma once

#include <string>

// Code page 850 text in sessionSettings.languageCode (Catalan for a code other than SPA, GLG
// or OCI); std::strerror's text for an error without a translation.
std::string systemReason(int error);
