#include "recman/record_packing.h"

#include <cstring>

bool packRecord(const uint8_t* record, size_t length, std::string& packed) {
  packed.clear();
  size_t at = 0;
  while (at < length) {
    size_t zeros = 0;
    while (at + zeros < length && record[at + zeros] == 0 && zeros < 255) ++zeros;
    at += zeros;
    // Bytes up to the next run of two zeros (a lone zero costs less kept than a new group).
    size_t bytes = 0;
    while (at + bytes < length && bytes < 255 &&
           !(record[at + bytes] == 0 && (at + bytes + 1 == length || record[at + bytes + 1] == 0)))
      ++bytes;
    packed += char(zeros);
    packed += char(bytes);
    packed.append(reinterpret_cast<const char*>(record + at), bytes);
    at += bytes;
    if (packed.size() >= length) return false;
  }
  return true;
}

bool unpackRecord(const uint8_t* stored, size_t storedLength, uint8_t* record, size_t length) {
  if (storedLength == length) {
    std::memcpy(record, stored, length);
    return true;
  }
  if (storedLength > length) return false;
  std::memset(record, 0, length);  // at once: cheaper than run by run
  size_t in = 0, out = 0;
  while (in < storedLength) {
    if (storedLength - in < 2) return false;
    size_t zeros = stored[in], bytes = stored[in + 1];
    in += 2;
    if (zeros + bytes > length - out || bytes > storedLength - in) return false;
    std::memcpy(record + out + zeros, stored + in, bytes);
    out += zeros + bytes;
    in += bytes;
  }
  return out == length;
}
