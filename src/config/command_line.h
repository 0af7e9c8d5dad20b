// The command line of the module's programs hortelix and ZIDERUVA. Both take no arguments:
// the application's menu starts the module and the module starts the print program, each
// with everything in the environment and the INI files. An argument is therefore a question
// from someone at a shell: --help and --version are answered, anything else is a mistake.
#pragma once

#include <string>
#include <vector>

// The usage of "hortelix" or "ZIDERUVA" in the session's language (Catalan texts through the
// registered translator, platform/text_translator.h): the arguments, what the program does,
// the environment variables it reads and its manual page. Code page 850 text, lines ending
// in "\n".
std::string programUsage(const std::string& program);

// Answers the (non-empty) arguments of such a program and gives its exit code. "--help" or
// "-h" alone: the usage on the standard output, 0. "--version" alone: `version` on the
// standard output, 0. Anything else: what was not understood and the usage on the standard
// error, 2. The texts go out in UTF-8, as a terminal shows them.
int answerProgramArguments(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& version);
