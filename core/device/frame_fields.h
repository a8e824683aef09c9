// The fields of one frame, requests and answers alike: the bytes before its last byte, the
// checksum. A field is read only where it lies before the checksum; LEN is not consulted,
// since the worker only hands over answers of LEN + 5 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/codecs/little_endian.h"

namespace pk {

class FrameFields {
public:
    FrameFields(const uint8_t* frame, size_t length)
        : frame_(frame), fieldsEnd_(frame != nullptr && length > 0 ? length - 1 : 0)
    {
    }

    bool Has(size_t offset, size_t count = 1) const { return offset <= fieldsEnd_ && count <= fieldsEnd_ - offset; }
    uint8_t Byte(size_t offset) const { return frame_[offset]; }
    uint32_t Le16(size_t offset) const { return static_cast<uint32_t>(ReadLittleEndian(frame_ + offset, 2)); }
    uint32_t Le32(size_t offset) const { return static_cast<uint32_t>(ReadLittleEndian(frame_ + offset, 4)); }
    const uint8_t* At(size_t offset) const { return frame_ + offset; }
    size_t CountFrom(size_t offset) const { return offset < fieldsEnd_ ? fieldsEnd_ - offset : 0; }

private:
    const uint8_t* frame_;
    size_t fieldsEnd_;
};

}  // namespace pk
