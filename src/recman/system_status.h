// The record manager's status for a failure the system reports (an errno value), noted as
// the cause of the call's failure (lastRecordFailureCause).
#pragma once

#include <cstdint>

// ENOENT, ENOTDIR: FileNotFound; EACCES, EPERM, EROFS: AccessDenied; ENOSPC, EDQUOT: DiskFull;
// EMFILE, ENFILE: NoFileDescriptors; ENOMEM: OutOfMemory; any other: IoError.
int16_t recordStatusOfErrno(int error);

// True for the reasons that say nothing about the file itself (no descriptor or memory left,
// access refused): a failure with one of them must never be taken for a damaged file.
bool systemReasonBesideTheFile(int error);
