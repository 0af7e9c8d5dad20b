// The cause of the last failure that came from outside the engine (the system, the server),
// kept for the programs that tell the operator or administrator why.
#include <cerrno>

#include "recman/record_manager.h"
#include "recman/system_status.h"

namespace {

RecordFailureCause lastCause;

}  // namespace

const RecordFailureCause& lastRecordFailureCause() {
  return lastCause;
}

void noteRecordFailureCause(int16_t status, int systemError, const std::string& serverMessage) {
  lastCause.status = status;
  lastCause.systemError = systemError;
  lastCause.serverMessage = serverMessage;
}

void clearRecordFailureCause() {
  lastCause = RecordFailureCause();
}

int16_t recordStatusOfErrno(int error) {
  int16_t status;
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      status = RecordStatus::FileNotFound;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
      status = RecordStatus::AccessDenied;
      break;
    case ENOSPC:
    case EDQUOT:
      status = RecordStatus::DiskFull;
      break;
    case EMFILE:
    case ENFILE:
      status = RecordStatus::NoFileDescriptors;
      break;
    case ENOMEM:
      status = RecordStatus::OutOfMemory;
      break;
    default:
      status = RecordStatus::IoError;
      break;
  }
  noteRecordFailureCause(status, error, "");
  return status;
}

bool systemReasonBesideTheFile(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM || error == EACCES ||
         error == EPERM || error == EROFS;
}
