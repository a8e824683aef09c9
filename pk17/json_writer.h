// A small JSON writer: objects, arrays, strings (UTF-8 in, escaped out), integers and
// booleans, written compactly. The caller keeps keys and values in order; the writer only
// places commas and escapes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pk::cli {

std::string JsonQuoted(const std::string& utf8);

class JsonWriter {
public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    JsonWriter& Key(const std::string& key);
    JsonWriter& String(const std::string& utf8);
    JsonWriter& Integer(int64_t value);
    JsonWriter& Unsigned(uint64_t value);
    JsonWriter& Boolean(bool value);
    JsonWriter& Null();

    const std::string& Text() const { return text_; }

private:
    void BeforeValue();

    std::string text_;
    std::vector<bool> needsComma_;  // one per open container
    bool afterKey_ = false;
};

}  // namespace pk::cli
