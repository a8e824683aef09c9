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

std::string Element(const std::string& key, const std::string& name, const std::string& formattedValue,
                    bool keyPath = false)
{
    return "  <RegistryValue Root=\"HKCR\" Key=\"" + XmlAttribute(LiteralFormatted(key)) + "\"" +
           (name.empty() ? "" : " Name=\"" + XmlAttribute(name) + "\"") + " Value=\"" +
           XmlAttribute(formattedValue) + "\" Type=\"string\"" + (keyPath ? " KeyPath=\"yes\"" : "") + "/>\n";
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
                            const std::string& driverFileId, RegistryPart part)
{
    // A marker in place of the path, so that the path's reference is not escaped.
    const std::string pathMarker = "\x01";
    const registry::Entries entries = registry::ServerEntries(ids, platform, pathMarker);
    std::string text =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<!-- Written by pk_msi_registry from the driver's registry entries; do not edit. -->\n"
        "<Include>\n";
    const auto inPart = [&](const std::string& key) {
        return registry::SharedByPlatforms(ids, key) == (part == RegistryPart::Shared);
    };
    bool keyPathGiven = part != RegistryPart::Shared;  // the driver's component has its file
    for (const registry::Value& value : entries.values) {
        if (!inPart(value.key))
            continue;
        const std::string data =
            value.data == pathMarker ? "[#" + driverFileId + "]" : LiteralFormatted(value.data);
        text += Element(value.key, value.name, data, !keyPathGiven);
        keyPathGiven = true;
    }
    // "*": the key is made on installation and removed with everything below it on removal.
    for (const std::string& key : entries.bareKeys)
        if (inPart(key))
            text += Element(key, "*", "");
    text += "</Include>\n";
    return text;
}

}  // namespace pk::msi
