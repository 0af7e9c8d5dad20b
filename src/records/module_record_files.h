// The three record files the module reads, opened at start-up for the whole run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "records/record_layouts.h"

// A record file of the module: the file id it is opened as, its name under rootDir and the
// length of the record variable its reads land in.
struct ModuleRecordFile {
  int16_t fileId;
  const char* name;
  size_t recordLength;
};

// The module's record files in the order they are opened.
inline constexpr std::array<ModuleRecordFile, 3> moduleRecordFiles = {{
    {506, "DADES\\FinquesV", PropertyRecord{}.bytes.size()},
    {507, "DADES\\DepartaV", ApartmentRecord{}.bytes.size()},
    {503, "DADES\\TVRebut", ReceiptConceptRecord{}.bytes.size()},
}};

// Opens rootDir + "DADES\FinquesV" as 506, "DADES\DepartaV" as 507 and "DADES\TVRebut" as
// 503, in that order, bound to propertyRecord, apartmentRecord and conceptRecord. A file
// that cannot be opened ends the module with its message.
void openModuleRecordFiles();
