// SHA-256 of a file's bytes, the checksum a backup's manifest gives each of its files.
#pragma once

#include <string>

// The file's SHA-256 as 64 lower-case hex digits (as sha256sum prints it); false with the
// system's reason when it cannot be read.
bool fileSha256(const std::string& path, std::string& hex, std::string& problem);
