// What a test needs to know about a PE file read as bytes (it may be built for a machine
// this one cannot run): its machine type, the names it exports and the DLLs it imports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pk::test {

struct PeFacts {
    bool valid = false;
    uint16_t machine = 0;
    std::vector<std::string> exports;  // in the export table's (sorted) order
    std::vector<std::string> imports;  // DLL names, lower case
};

PeFacts ReadPeFacts(const std::vector<uint8_t>& image);
std::vector<uint8_t> ReadWholeFile(const std::wstring& path);

}  // namespace pk::test
