// The cause of the last failure that came from outside the engine (the system, the server),
// kept for the programs that tell the operator or administrator why.
#include "recman/record_manager.h"

namespace {

RecordFailureCause lastCause;

}  // namespace

const RecordFailureCause& lastRecordFailureCause() { return lastCause; }

void noteRecordFailureCause(int16_t status, int systemError, const std::string& serverMessage) {
  lastCause.status = status;
  lastCause.systemError = systemError;
  lastCause.serverMessage = serverMessage;
}

void clearRecordFailureCause() { lastCause = RecordFailureCause(); }
