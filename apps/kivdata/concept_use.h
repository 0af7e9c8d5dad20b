// Which receipt concepts an apartment uses: what keeps a concept from being deleted, and
// what `check` looks up in the concepts file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "field_layouts.h"
#include "table_transfer.h"

// The concept key bytes (see conceptKeyByte) an apartment record uses, in the order of its
// fields, each once: fixed concept k where amountK is not 0; the extra concept that a
// non-zero extraN_code or last_code names, keyed as the listing looks it up (the last two
// digits of the code: 7 and 107 both name E7).
std::vector<uint8_t> conceptsUsedBy(const TableLayout& apartments, const std::string& record);

// The apartments ("12/3") of the whole apartments file that use each concept of `concepts`,
// in key order. False when the file cannot be read to its end.
bool apartmentsUsingConcepts(OpenTable& apartments, const std::vector<uint8_t>& concepts,
                             std::vector<std::vector<std::string>>& users, std::string& problem);

// The first `most` names, ", " between them, then " ..." when there are more.
std::string firstNames(const std::vector<std::string>& names, size_t most);
