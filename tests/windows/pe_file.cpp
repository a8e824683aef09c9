#include "pe_file.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace pk::test {

namespace {

template <typename T>
bool ReadAt(const std::vector<uint8_t>& image, size_t offset, T& value)
{
    if (offset > image.size() || image.size() - offset < sizeof(T))
        return false;
    std::memcpy(&value, image.data() + offset, sizeof(T));
    return true;
}

struct Section {
    uint32_t virtualAddress, virtualSize, rawOffset, rawSize;
};

// File offset of a relative virtual address, or 0 when no section holds it.
size_t FileOffset(const std::vector<Section>& sections, uint32_t rva)
{
    for (const Section& s : sections) {
        const uint32_t size = std::max(s.virtualSize, s.rawSize);
        if (rva >= s.virtualAddress && rva - s.virtualAddress < size)
            return size_t(s.rawOffset) + (rva - s.virtualAddress);
    }
    return 0;
}

std::string StringAt(const std::vector<uint8_t>& image, size_t offset)
{
    std::string text;
    while (offset < image.size() && image[offset] != 0)
        text.push_back(char(image[offset++]));
    return text;
}

}  // namespace

PeFacts ReadPeFacts(const std::vector<uint8_t>& image)
{
    PeFacts facts;
    IMAGE_DOS_HEADER dos{};
    if (!ReadAt(image, 0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE)
        return facts;
    const size_t nt = size_t(dos.e_lfanew);
    DWORD signature = 0;
    IMAGE_FILE_HEADER file{};
    if (!ReadAt(image, nt, signature) || signature != IMAGE_NT_SIGNATURE || !ReadAt(image, nt + 4, file))
        return facts;
    const size_t optional = nt + 4 + sizeof(IMAGE_FILE_HEADER);
    WORD magic = 0;
    ReadAt(image, optional, magic);

    // The data directories sit at a different place in the 32-bit and the 64-bit header.
    IMAGE_DATA_DIRECTORY exportDir{}, importDir{};
    if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
        IMAGE_OPTIONAL_HEADER32 header{};
        if (!ReadAt(image, optional, header))
            return facts;
        exportDir = header.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
        importDir = header.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    } else if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        IMAGE_OPTIONAL_HEADER64 header{};
        if (!ReadAt(image, optional, header))
            return facts;
        exportDir = header.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
        importDir = header.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    } else {
        return facts;
    }

    std::vector<Section> sections;
    const size_t sectionTable = optional + file.SizeOfOptionalHeader;
    for (WORD i = 0; i < file.NumberOfSections; ++i) {
        IMAGE_SECTION_HEADER header{};
        if (!ReadAt(image, sectionTable + i * sizeof header, header))
            return facts;
        sections.push_back({header.VirtualAddress, header.Misc.VirtualSize, header.PointerToRawData, header.SizeOfRawData});
    }

    if (exportDir.VirtualAddress != 0) {
        IMAGE_EXPORT_DIRECTORY exports{};
        if (!ReadAt(image, FileOffset(sections, exportDir.VirtualAddress), exports))
            return facts;
        const size_t names = FileOffset(sections, exports.AddressOfNames);
        for (DWORD i = 0; i < exports.NumberOfNames; ++i) {
            DWORD nameRva = 0;
            if (!ReadAt(image, names + i * sizeof nameRva, nameRva))
                return facts;
            facts.exports.push_back(StringAt(image, FileOffset(sections, nameRva)));
        }
    }
    if (importDir.VirtualAddress != 0) {
        const size_t table = FileOffset(sections, importDir.VirtualAddress);
        for (size_t i = 0;; ++i) {
            IMAGE_IMPORT_DESCRIPTOR entry{};
            if (!ReadAt(image, table + i * sizeof entry, entry))
                return facts;
            if (entry.Name == 0)
                break;
            std::string name = StringAt(image, FileOffset(sections, entry.Name));
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            facts.imports.push_back(name);
        }
    }
    facts.machine = file.Machine;
    facts.valid = true;
    return facts;
}

std::vector<uint8_t> ReadWholeFile(const std::wstring& path)
{
    std::vector<uint8_t> bytes;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size)) {
        bytes.resize(size_t(size.QuadPart));
        DWORD read = 0;
        if (!ReadFile(file, bytes.data(), DWORD(bytes.size()), &read, nullptr) || read != bytes.size())
            bytes.clear();
    }
    CloseHandle(file);
    return bytes;
}

}  // namespace pk::test
