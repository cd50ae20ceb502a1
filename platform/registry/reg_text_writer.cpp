/*
 * Turns the key tree into text that ReadRegText takes back. WriteRegText goes through the roots in
 * index order, and WriteKey writes a key before its subkeys, using one path that grows and shrinks
 * with the recursion. DataText picks a value's text form by its type and the shape of its data,
 * falling back to hex with the type number so that the bytes are kept.
 */
#include "registry/reg_text.h"

#include <cstdio>

#include <winreg.h>

#include "kernel/utf.h"
#include "registry/key_names.h"

namespace platform::registry {
namespace {

constexpr size_t BytesPerHexLine = 25;

std::string Quoted(std::u16string_view text) {
    std::string quoted = "\"";
    for (char character : Utf16ToUtf8(text)) {
        if (character == '\\' || character == '"') {
            quoted.push_back('\\');
        }
        quoted.push_back(character);
    }
    quoted.push_back('"');
    return quoted;
}

// One terminated string with nothing the text form cannot carry.
bool IsCleanString(const std::vector<BYTE>& data, std::u16string& text) {
    if (data.size() < 2 || data.size() % 2 != 0) {
        return false;
    }
    text.resize(data.size() / 2);
    for (size_t index = 0; index < text.size(); ++index) {
        text[index] = static_cast<char16_t>(data[2 * index] | (data[2 * index + 1] << 8));
    }
    // With the terminator required here and removed below, a zero further inside fails
    // IsStorableName as a control character. 41 00 00 00 gives "A"; two zero bytes give an empty
    // string.
    if (text.back() != 0) {
        return false;
    }
    text.pop_back();
    return IsStorableName(text);
}

std::string HexBytes(const std::vector<BYTE>& data) {
    std::string hex;
    char byte[4];
    for (size_t index = 0; index < data.size(); ++index) {
        if (index > 0) {
            // Breaks the list after each 25 bytes with a comma, '\' and an indented new line,
            // which the reader's NextLogicalLine joins again.
            hex += index % BytesPerHexLine == 0 ? ",\\\n  " : ",";
        }
        snprintf(byte, sizeof byte, "%02x", data[index]);
        hex += byte;
    }
    return hex;
}

std::string DataText(const Value& value) {
    std::u16string text;
    if (value.type == REG_SZ && IsCleanString(value.data, text)) {
        return Quoted(text);
    }
    char prefix[32];
    // A REG_DWORD of another length cannot be shown as one number, so it falls through to hex(4):
    // with its bytes as they are.
    if (value.type == REG_DWORD && value.data.size() == 4) {
        const DWORD number = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                             (static_cast<DWORD>(value.data[3]) << 24);
        snprintf(prefix, sizeof prefix, "dword:%08x", number);
        return prefix;
    }
    if (value.type == REG_BINARY) {
        return "hex:" + HexBytes(value.data);
    }
    snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
    return prefix + HexBytes(value.data);
}

void WriteValues(const Key& key, std::string& out) {
    for (const Value& value : key.Values()) {
        out += value.name.empty() ? "@" : Quoted(value.name);
        out += "=";
        out += DataText(value);
        out += "\n";
    }
}

void WriteKey(size_t root, const Key& key, KeyPath& path, std::string& out) {
    // Returning here leaves out the subkeys too, as they are reached only through the recursion
    // below.
    if (IsRebuiltAtBoot(root, path)) {
        return;
    }
    // An empty subkey still gets its section, or it would be lost on reading. A root without
    // values needs none, because the reader is given the roots.
    if (!path.empty() || !key.Values().empty()) {
        out += "[";
        out += RootName(root);
        for (const std::u16string& component : path) {
            out += "\\";
            out += Utf16ToUtf8(component);
        }
        out += "]\n";
        WriteValues(key, out);
        out += "\n";
    }
    for (const std::shared_ptr<Key>& subkey : key.Subkeys()) {
        path.push_back(subkey->Name());
        WriteKey(root, *subkey, path, out);
        path.pop_back();
    }
}

} // namespace

std::string WriteRegText(const Roots& roots) {
    std::string out = "Windows Registry Editor Version 5.00\n\n";
    for (size_t root = 0; root < RootCount; ++root) {
        KeyPath path;
        WriteKey(root, *roots[root], path, out);
    }
    return out;
}

} // namespace platform::registry
