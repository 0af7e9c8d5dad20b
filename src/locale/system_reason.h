// The system's reason for a failure (an errno value) as the operator reads it: in the
// session's language for the reasons met when files are read, written and run, the system's
// own text for any other.
#pragma once

#include <string>

// Code page 850 text: Catalan, through the registered translator (platform/text_translator.h)
// into the session's language; std::strerror's text for an error the module does not name.
std::string systemReason(int error);
