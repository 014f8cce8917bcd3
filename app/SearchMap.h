#pragma once
#include <string>
#include <vector>

#include "formats/RescueMap.h"
#include "app/Search.h"
#include "diskio/RawIo.h"

namespace k2f {

// A search's map in GNU ddrescue's format: `+` searched, `-` could not be read, `?` not
// reached, in 512-byte sectors of the source. Comment lines ("# k2f-search ...") record
// that it is a search map and its terms (their bytes in hexadecimal), options and range,
// so that only the same search resumes from it.
std::vector<std::string> SearchMapRecords(const SearchRequest& request);

// Reads the map of the same search. False, with the message, when it cannot be read, is
// no search map (an export's map), or records other terms, options or a range.
bool LoadSearchMap(RawIo& io, const std::string& path, const SearchRequest& request, RescueMap& map, std::string& why);

// Replaces the map whole; "" on success, else the message.
std::string SaveSearchMap(const std::string& path, const SearchRequest& request, const RescueMap& map,
                          std::int64_t currentByte);

}  // namespace k2f
