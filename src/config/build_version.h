// What a program was built from, for --version. Defined in its own library (kiv_build_version),
// which only the programs link, so that a new commit relinks them and nothing else.
#pragma once

#include <string>

// program + " " + the project's version + " (commit " + the commit + ")", e.g.
// "hortelix 0.1 (commit 1a2b3c4)"; the commit ends in "-dirty" when the tree built held
// changes not committed, and is "unknown" when the build had no git work tree to ask.
std::string buildVersionText(const std::string& program);
