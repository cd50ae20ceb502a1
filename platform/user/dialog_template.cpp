/*
 * Turns the bytes of a dialog resource into a DialogTemplate in one forward pass, so the order of
 * the reads is the format itself. ParseDialogTemplate reads the header, which tells the two forms
 * apart, and then calls ReadItem once per control; both take names through the reader class, which
 * adds them to ByteReader's plain values. Single reads are not checked: the parser asks Failed()
 * after the header and after each item, and one failure discards the whole result.
 */
#include "user/dialog_template.h"

#include "user/byte_reader.h"

namespace platform::user {
namespace {

// The count field is 16 bits wide and could claim 65535 items, so a larger claim than this is
// refused before the first item is read.
constexpr size_t MaximumItems = 1024;
constexpr size_t MaximumString = 4096;

// The template's strings and names on top of its little-endian values.
class TemplateReader : public ByteReader {
public:
    explicit TemplateReader(std::span<const uint8_t> bytes) : ByteReader(bytes) {}

    std::u16string String() {
        std::u16string text;
        for (;;) {
            WORD character = Word();
            if (Failed() || character == 0) {
                return text;
            }
            // The limit excludes the terminator: 4096 units and then a zero are accepted, a 4097th
            // unit fails the reader.
            if (text.size() >= MaximumString) {
                Fail();
                return text;
            }
            text.push_back(static_cast<char16_t>(character));
        }
    }

    NameOrOrdinal NameOrOrdinalValue() {
        NameOrOrdinal value;
        WORD first = Word();
        // 0xFFFF announces an ordinal in the next word and 0 is an empty name. Any other value is
        // already the first character, so it is kept before String() reads the rest.
        if (first == 0xFFFF) {
            value.isOrdinal = true;
            value.ordinal = Word();
        } else if (first != 0) {
            value.name.push_back(static_cast<char16_t>(first));
            value.name += String();
        }
        return value;
    }
};

constexpr DWORD SetFontStyle = 0x40;

void ReadCreationData(TemplateReader& reader) {
    WORD size = reader.Word();
    reader.Skip(size);
}

DialogItem ReadItem(TemplateReader& reader, bool extended) {
    DialogItem item;
    // Names are made of 16-bit units and can end between DWORD boundaries, while each item starts
    // on one.
    reader.AlignToDword();
    if (extended) {
        reader.Dword(); // help id
        item.exStyle = reader.Dword();
        // The two forms store the style pair in opposite orders.
        item.style = reader.Dword();
    } else {
        item.style = reader.Dword();
        item.exStyle = reader.Dword();
    }
    item.x = reader.Short();
    item.y = reader.Short();
    item.cx = reader.Short();
    item.cy = reader.Short();
    item.id = extended ? reader.Dword() : reader.Word();
    item.className = reader.NameOrOrdinalValue();
    item.title = reader.NameOrOrdinalValue();
    ReadCreationData(reader);
    return item;
}

} // namespace

std::optional<DialogTemplate> ParseDialogTemplate(std::span<const uint8_t> bytes) {
    TemplateReader reader(bytes);
    DialogTemplate dialog;
    WORD version = reader.Word();
    WORD signature = reader.Word();
    bool extended = version == 1 && signature == 0xFFFF;
    dialog.extended = extended;
    size_t itemCount = 0;
    if (extended) {
        reader.Dword(); // help id
        dialog.exStyle = reader.Dword();
        dialog.style = reader.Dword();
    } else {
        // The plain form has no version or signature: those four bytes were its style. Words
        // 0x00C0 and 0x80C8 join again as 0x80C800C0.
        dialog.style = static_cast<DWORD>(version) | (static_cast<DWORD>(signature) << 16);
        dialog.exStyle = reader.Dword();
    }
    itemCount = reader.Word();
    dialog.x = reader.Short();
    dialog.y = reader.Short();
    dialog.cx = reader.Short();
    dialog.cy = reader.Short();
    dialog.menu = reader.NameOrOrdinalValue();
    dialog.className = reader.NameOrOrdinalValue();
    dialog.title = reader.String();
    if ((dialog.style & SetFontStyle) != 0) {
        dialog.pointSize = reader.Word();
        if (extended) {
            reader.Word(); // weight
            reader.Word(); // italic and character set
        }
        dialog.typeface = reader.String();
    }
    if (reader.Failed() || itemCount > MaximumItems) {
        return std::nullopt;
    }
    for (size_t index = 0; index < itemCount; ++index) {
        dialog.items.push_back(ReadItem(reader, extended));
        if (reader.Failed()) {
            return std::nullopt;
        }
    }
    return dialog;
}

} // namespace platform::user
