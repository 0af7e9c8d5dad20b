// The system's reason for a failure (an errno value) as the operator reads it: in the
// session's language for the reasons met when files are read, written and run, the system's
// error number and name for any other, so that none comes out in the system's English.
#pragma once

#include <string>

// Code page 850 text: Catalan, through the registered translator (platform/text_translator.h)
// into the session's language; "Error del sistema 71 (EPROTO)" (translated) for an error the
// module does not name.
std::string systemReason(int error);
