// The packed form in which the PostgreSQL back end stores a record whose runs of zero bytes
// make it shorter: most records are largely zeros (amounts and dates not filled in, the space
// after each text), and the server's work on a scan grows with the bytes it reads and sends.
//
// The packed form is a series of groups, each: the number of zero bytes (0 to 255), the number
// of bytes that follow (0 to 255), those bytes. A record is stored packed only when that is
// shorter than the record, so a stored value of the record's length is the record itself (as
// every row written before records were packed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The packed form of a record into `packed`; false (and `packed` of no use) when it would not
// be shorter than the record.
bool packRecord(const uint8_t* record, size_t length, std::string& packed);

// The record of `length` bytes from a stored value: the value itself when it has that length,
// else its unpacked form. False when the value is neither (a damaged row).
bool unpackRecord(const uint8_t* stored, size_t storedLength, uint8_t* record, size_t length);
