/*
 * Turns a compiled resource file into a list of entries, and lookup parameters into the same
 * ResourceId form, so that both compare with ==. ReadResourceFile walks the records, reads each
 * header through a RecordReader and validates it once all its fields are read. The entries point
 * into the caller's bytes, which must outlive them.
 */
#include "user/res_reader.h"

#include "user/byte_reader.h"

namespace platform::user {
namespace {

constexpr size_t MaximumNameLength = 256;

// A record header's names and ordinals on top of its little-endian values.
class RecordReader : public ByteReader {
public:
    using ByteReader::ByteReader;

    // The first word decides the form: 0xFFFF announces an ordinal in the next word, anything else
    // is already the first character of a zero-terminated name. The words FFFF 0005 give ordinal
    // 5; a lone 0000 gives an empty name.
    ResourceId Id() {
        ResourceId id;
        WORD first = Word();
        if (first == 0xFFFF) {
            id.isOrdinal = true;
            id.ordinal = Word();
            return id;
        }
        WORD character = first;
        while (!Failed() && character != 0) {
            // A 257th character fails the reader, and with it the whole file.
            if (id.name.size() >= MaximumNameLength) {
                Fail();
                break;
            }
            id.name.push_back(Upper(static_cast<char16_t>(character)));
            character = Word();
        }
        return id;
    }

    static char16_t Upper(char16_t character) {
        // Only a to z change; other letters must match exactly.
        return character >= u'a' && character <= u'z' ? character - u'a' + u'A' : character;
    }
};

constexpr DWORD FixedHeaderTail = 16; // data version, flags, language, version, characteristics

} // namespace

std::optional<std::vector<ResourceEntry>> ReadResourceFile(std::span<const uint8_t> file) {
    std::vector<ResourceEntry> entries;
    size_t offset = 0;
    while (offset < file.size()) {
        RecordReader reader(file, offset);
        DWORD dataSize = reader.Dword();
        DWORD headerSize = reader.Dword();
        ResourceEntry entry;
        entry.type = reader.Id();
        entry.name = reader.Id();
        reader.AlignToDword();
        reader.Dword(); // data version
        reader.Word();  // memory flags
        entry.language = reader.Word();
        reader.Dword(); // version
        reader.Dword(); // characteristics
        // Sizes are compared with what is left of the file instead of being added up, so a huge
        // value cannot wrap around. The last subtraction relies on the headerSize test just before
        // it.
        if (reader.Failed() || headerSize < 8 + FixedHeaderTail ||
            reader.Offset() - offset > headerSize || headerSize > file.size() - offset ||
            dataSize > file.size() - offset - headerSize) {
            return std::nullopt;
        }
        size_t dataStart = offset + headerSize;
        entry.data = file.subspan(dataStart, dataSize);
        // The leading empty record marks the file as 32-bit; it names nothing.
        bool emptyMarker = dataSize == 0 && entry.type.isOrdinal && entry.type.ordinal == 0;
        if (!emptyMarker) {
            entries.push_back(entry);
        }
        size_t next = dataStart + dataSize;
        // Rounds up to a multiple of 4: 45 gains 3, 48 gains 0. Past the last record this may
        // exceed the file's size, which simply ends the loop.
        next += (4 - next % 4) % 4;
        offset = next;
    }
    return entries;
}

ResourceId ResourceIdFromParameter(LPCWSTR value) {
    ResourceId id;
    if (IS_INTRESOURCE(value)) {
        id.isOrdinal = true;
        id.ordinal = static_cast<WORD>(reinterpret_cast<uintptr_t>(value));
        return id;
    }
    if (value[0] == u'#') {
        unsigned number = 0;
        const WCHAR* digit = value + 1;
        // Stopping above 0xFFFF keeps the number from overflowing. "#65536", "#12a" and a bare "#"
        // all fail the test below and are taken as names.
        while (*digit >= u'0' && *digit <= u'9' && number <= 0xFFFF) {
            number = number * 10 + static_cast<unsigned>(*digit - u'0');
            ++digit;
        }
        if (*digit == 0 && digit != value + 1 && number <= 0xFFFF) {
            id.isOrdinal = true;
            id.ordinal = static_cast<WORD>(number);
            return id;
        }
    }
    for (const WCHAR* character = value; *character != 0 && id.name.size() < 256; ++character) {
        id.name.push_back(RecordReader::Upper(*character));
    }
    return id;
}

} // namespace platform::user
