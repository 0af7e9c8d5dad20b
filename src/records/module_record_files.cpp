#include "records/module_record_files.h"

#include <span>

#include "config/session_settings.h"
#include "records/record_file_table.h"
#include "records/record_layouts.h"

void openModuleRecordFiles() {
  // The statuses are not tested: a failed open never comes back.
  int16_t status = 0;
  const std::string& root = sessionSettings.rootDir;
  const std::array<std::span<uint8_t>, 3> buffers = {propertyRecord.bytes, apartmentRecord.bytes,
                                                     conceptRecord.bytes};
  for (size_t i = 0; i < moduleRecordFiles.size(); ++i)
    openRecordFile(moduleRecordFiles[i].fileId, root + moduleRecordFiles[i].name, buffers[i],
                   status);
}
