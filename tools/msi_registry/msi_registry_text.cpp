#include "tools/msi_registry/msi_registry_text.h"

namespace pk::msi {

namespace {

std::string XmlAttribute(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string Element(const std::string& key, const std::string& name, const std::string& formattedValue)
{
    return "  <RegistryValue Root=\"HKCR\" Key=\"" + XmlAttribute(LiteralFormatted(key)) + "\"" +
           (name.empty() ? "" : " Name=\"" + XmlAttribute(name) + "\"") + " Value=\"" +
           XmlAttribute(formattedValue) + "\" Type=\"string\"/>\n";
}

}  // namespace

std::string LiteralFormatted(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // Braces without a reference inside stay as they are, so identifiers need nothing.
        if (c == '[' || c == ']')
            out += std::string("[\\") + c + "]";
        else
            out += c;
    }
    if (!out.empty() && out[0] == '#')
        out.insert(0, "#");  // "##" is a text that begins with "#"
    return out;
}

std::string RegistryInclude(const registry::Identifiers& ids, registry::Platform platform,
                            const std::string& driverFileId)
{
    // A marker in place of the path, so that the path's reference is not escaped.
    const std::string pathMarker = "\x01";
    const registry::Entries entries = registry::ServerEntries(ids, platform, pathMarker);
    std::string text =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<!-- Written by pk_msi_registry from the driver's registry entries; do not edit. -->\n"
        "<Include>\n";
    for (const registry::Value& value : entries.values) {
        const std::string data =
            value.data == pathMarker ? "[#" + driverFileId + "]" : LiteralFormatted(value.data);
        text += Element(value.key, value.name, data);
    }
    // "*": the key is made on installation and removed with everything below it on removal.
    for (const std::string& key : entries.bareKeys)
        text += Element(key, "*", "");
    text += "</Include>\n";
    return text;
}

}  // namespace pk::msi
