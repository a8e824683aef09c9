/*
 * Builds JSON by appending to one string, beside a stack with one comma flag per open container.
 * Values and keys go through BeforeValue first, which reads and sets the top flag; closing a
 * container pops it. Begin and End calls must balance, because End pops without looking whether
 * anything is open.
 */
#include "json_writer.h"

#include <cstdio>

namespace pk::cli {

std::string JsonQuoted(const std::string& utf8)
{
    std::string out = "\"";
    for (unsigned char c : utf8) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Bytes from 0x80 up go to the else branch unchanged, which keeps UTF-8 sequences
            // whole.
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

void JsonWriter::BeforeValue()
{
    // The comma was settled at the key: in {"a":1,"b":2} the key "b" writes it, and the 2 only
    // clears this flag.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!needsComma_.empty()) {
        if (needsComma_.back())
            text_ += ',';
        needsComma_.back() = true;
    }
}

JsonWriter& JsonWriter::BeginObject()
{
    // Must come before the push, since the comma belongs to the enclosing container and not to the
    // new one.
    BeforeValue();
    text_ += '{';
    needsComma_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::EndObject()
{
    text_ += '}';
    needsComma_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::BeginArray()
{
    BeforeValue();
    text_ += '[';
    needsComma_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::EndArray()
{
    text_ += ']';
    needsComma_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::Key(const std::string& key)
{
    BeforeValue();
    text_ += JsonQuoted(key) + ':';
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::String(const std::string& utf8)
{
    BeforeValue();
    text_ += JsonQuoted(utf8);
    return *this;
}

JsonWriter& JsonWriter::Integer(int64_t value)
{
    BeforeValue();
    text_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Unsigned(uint64_t value)
{
    BeforeValue();
    text_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Boolean(bool value)
{
    BeforeValue();
    text_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null()
{
    BeforeValue();
    text_ += "null";
    return *this;
}

}  // namespace pk::cli
