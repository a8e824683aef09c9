// A strict little JSON reader for tests that parse the tool's --json output back.
#pragma once

#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pk::test {

// One parsed value of any kind; kind tells which of the other fields counts, and the rest keep
// their defaults. The reader relies on those defaults: null and false are stored by leaving
// number, text and boolean untouched.
struct JsonValue {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    long double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;

    // Throws std::out_of_range for a missing key, and also when the value is no object, since
    // members is then empty. A test on wrong output thus stops instead of reading a made-up value.
    const JsonValue& operator[](const std::string& key) const { return members.at(key); }
    const JsonValue& operator[](size_t index) const { return items.at(index); }
    // Cuts off toward zero and gives 0 for a value that is no number.
    int64_t Int() const { return int64_t(number); }
};

// Recursive descent over one text with a single cursor, at_. A step that succeeds leaves the
// cursor just behind what it read; a failure ends the whole parse, and Parse throws the
// half-filled value away.
class JsonReader {
public:
    // Nothing unless the whole text (trailing white space aside) is one JSON value.
    static std::optional<JsonValue> Parse(const std::string& text)
    {
        JsonReader reader(text);
        JsonValue value;
        if (!reader.Value(&value))
            return std::nullopt;
        reader.Space();
        if (reader.at_ != text.size())
            return std::nullopt;
        return value;
    }

private:
    explicit JsonReader(const std::string& text) : s_(text) {}

    void Space()
    {
        // The cast matters because isspace is undefined for a negative char, which a byte above
        // 0x7F can be.
        while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_])))
            ++at_;
    }
    // Moves the cursor only on a match, so Value can try one word after another. It checks no word
    // end: in "nullx" the x is left over and fails in the caller. The cursor must not be past the
    // end of the text, or compare throws.
    bool Literal(const char* word)
    {
        const std::string w(word);
        if (s_.compare(at_, w.size(), w) != 0)
            return false;
        at_ += w.size();
        return true;
    }
    bool Str(std::string* out)
    {
        if (at_ >= s_.size() || s_[at_] != '"')
            return false;
        ++at_;
        while (at_ < s_.size() && s_[at_] != '"') {
            char c = s_[at_++];
            if (c == '\\') {
                if (at_ >= s_.size())
                    return false;
                const char e = s_[at_++];
                switch (e) {
                case 'n': c = '\n'; break;
                case 'r': c = '\r'; break;
                case 't': c = '\t'; break;
                case 'u':
                    if (at_ + 4 > s_.size())
                        return false;
                    c = char(std::stoi(s_.substr(at_, 4), nullptr, 16));
                    at_ += 4;
                    break;
                default: c = e;
                }
            } else if (static_cast<unsigned char>(c) < 0x20) {
                // Only raw control characters fail; the same character written as an escape took
                // the branch above.
                return false;
            }
            *out += c;
        }
        // The loop also stops at the end of the text, which means the closing quote is absent.
        if (at_ >= s_.size())
            return false;
        ++at_;
        return true;
    }
    // Fills a fresh JsonValue from the next value in the text, calling itself for members and
    // items.
    bool Value(JsonValue* v)
    {
        Space();
        if (at_ >= s_.size())
            return false;
        const char c = s_[at_];
        if (c == '{') {
            v->kind = JsonValue::Object;
            ++at_;
            Space();
            if (at_ < s_.size() && s_[at_] == '}')
                return ++at_, true;
            for (;;) {
                Space();
                std::string key;
                // After a comma another key is required, so {"a":1,} fails here on the brace.
                if (!Str(&key))
                    return false;
                Space();
                if (at_ >= s_.size() || s_[at_++] != ':')
                    return false;
                if (!Value(&v->members[key]))
                    return false;
                Space();
                if (at_ < s_.size() && s_[at_] == ',') {
                    ++at_;
                    continue;
                }
                return at_ < s_.size() && s_[at_++] == '}';
            }
        }
        if (c == '[') {
            v->kind = JsonValue::Array;
            ++at_;
            Space();
            if (at_ < s_.size() && s_[at_] == ']')
                return ++at_, true;
            for (;;) {
                // The item is added first and parsed in place; the pointer stays good because the
                // nested call grows only the item's own vectors.
                v->items.emplace_back();
                if (!Value(&v->items.back()))
                    return false;
                Space();
                if (at_ < s_.size() && s_[at_] == ',') {
                    ++at_;
                    continue;
                }
                return at_ < s_.size() && s_[at_++] == ']';
            }
        }
        if (c == '"') {
            v->kind = JsonValue::String;
            return Str(&v->text);
        }
        if (Literal("true")) {
            v->kind = JsonValue::Bool;
            v->boolean = true;
            return true;
        }
        if (Literal("false")) {
            v->kind = JsonValue::Bool;
            return true;
        }
        if (Literal("null"))
            return true;
        // Numbers are an optional minus and digits. In 1.5 the reader takes the 1, and the point
        // left over makes the caller fail.
        const size_t start = at_;
        if (at_ < s_.size() && s_[at_] == '-')
            ++at_;
        while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_])))
            ++at_;
        // Catches a lone minus as well as any character that starts no value, since this is the
        // last case tried.
        if (at_ == start || (at_ == start + 1 && s_[start] == '-'))
            return false;
        v->kind = JsonValue::Number;
        v->number = std::stold(s_.substr(start, at_ - start));
        return true;
    }

    // A reference, so the text must outlive the reader; Parse keeps the reader only for the length
    // of its own call.
    const std::string& s_;
    size_t at_ = 0;
};

}  // namespace pk::test
