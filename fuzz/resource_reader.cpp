// The .res reader of the window system on arbitrary bytes, then the decoding that
// FindResourceW, LoadIconW and the dialog functions do with what it found: icon groups pick
// an image, icon images become pixels, dialog templates are parsed. The reader, the icon
// decoder, the template parser and the lookup are built into this program from
// platform/user; the resource table they ask is stood in for by the file being read.
#include <span>
#include <vector>

#include <windows.h>

#include "fuzz_check.h"
#include "fuzz_environment.h"
#include "user/dialog_template.h"
#include "user/icons.h"
#include "user/res_reader.h"
#include "user/resource_lookup.h"
#include "user/resource_table.h"

namespace {

using platform::user::ResourceEntry;
using platform::user::ResourceId;
using platform::user::ResourceLookup;

constexpr WORD IconType = 3;
constexpr WORD DialogType = 5;
constexpr WORD IconGroupType = 14;
constexpr size_t MaximumNameLength = 256;

std::vector<ResourceEntry>& CurrentEntries() {
    static std::vector<ResourceEntry> entries;
    return entries;
}

ResourceId Ordinal(WORD value) {
    ResourceId id;
    id.isOrdinal = true;
    id.ordinal = value;
    return id;
}

bool IsType(const ResourceEntry& entry, WORD type) {
    return entry.type.isOrdinal && entry.type.ordinal == type;
}

void CheckEntry(const ResourceEntry& entry, std::span<const uint8_t> file) {
    const uint8_t* start = file.data();
    FuzzCheck(entry.data.empty() || (entry.data.data() >= start &&
                                     entry.data.data() + entry.data.size() <= start + file.size()),
              "a resource's data lies inside the file");
    for (const ResourceId* id : {&entry.type, &entry.name}) {
        FuzzCheck(id->isOrdinal || id->name.size() <= MaximumNameLength,
                  "a resource name is at most 256 characters");
        for (char16_t character : id->name) {
            FuzzCheck(character != 0 && !(character >= u'a' && character <= u'z'),
                      "resource names are kept in upper case, without zeros");
        }
    }
}

// FindResourceW takes the id as MAKEINTRESOURCE(n) or a name; both must find the entry (or
// an earlier one of the same type and name).
void CheckLookup(const ResourceEntry& entry) {
    LPCWSTR name = entry.name.isOrdinal ? MAKEINTRESOURCE(entry.name.ordinal)
                                        : reinterpret_cast<LPCWSTR>(entry.name.name.c_str());
    LPCWSTR type = entry.type.isOrdinal ? MAKEINTRESOURCE(entry.type.ordinal)
                                        : reinterpret_cast<LPCWSTR>(entry.type.name.c_str());
    const ResourceId nameId = platform::user::ResourceIdFromParameter(name);
    const ResourceId typeId = platform::user::ResourceIdFromParameter(type);
    // "#12" names the ordinal 12, so such a name cannot be asked for as a name.
    const bool spelledAsNumber = (!entry.name.isOrdinal && entry.name.name.starts_with(u"#")) ||
                                 (!entry.type.isOrdinal && entry.type.name.starts_with(u"#"));
    if (spelledAsNumber) {
        return;
    }
    FuzzCheck(nameId == entry.name && typeId == entry.type,
              "a resource id survives the round trip through FindResourceW's parameter");
    DWORD error = 0;
    const ResourceEntry* found = platform::user::FindResourceEntry(nullptr, typeId, nameId, error);
    FuzzCheck(found != nullptr && found->type == entry.type && found->name == entry.name,
              "every resource read can be found by its type and name");
}

void CheckIcon(const std::optional<platform::user::IconImage>& image) {
    if (!image) {
        return;
    }
    FuzzCheck(image->width > 0 && image->width <= 256 && image->height > 0 && image->height <= 256,
              "an icon is between 1 and 256 pixels each way");
    FuzzCheck(image->pixels.size() == static_cast<size_t>(image->width) * image->height,
              "an icon has a pixel for every place");
}

void DecodeGroup(const ResourceEntry& group) {
    const std::optional<WORD> imageId = platform::user::PickIconFromGroup(group.data);
    if (!imageId) {
        return;
    }
    DWORD error = 0;
    const ResourceEntry* image =
        platform::user::FindResourceEntry(nullptr, Ordinal(IconType), Ordinal(*imageId), error);
    if (image != nullptr) {
        CheckIcon(platform::user::DecodeIconImage(image->data));
    }
}

void DecodeDialog(const ResourceEntry& entry) {
    const std::optional<platform::user::DialogTemplate> dialog =
        platform::user::ParseDialogTemplate(entry.data);
    if (dialog) {
        FuzzCheck(dialog->items.size() <= entry.data.size(),
                  "a dialog has no more items than its template has bytes");
    }
}

} // namespace

// The resource table as if the program had registered the file of the current input.
const ResourceEntry* platform::user::FindResourceEntry(HMODULE, const ResourceId& type,
                                                       const ResourceId& name, DWORD& error) {
    ResourceLookup lookup;
    LookUpResource(lookup, CurrentEntries(), type, name);
    if (lookup.found == nullptr) {
        error = lookup.MissingError();
    }
    return lookup.found;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PrepareFuzzEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> file(data, size);
    std::optional<std::vector<ResourceEntry>> entries = platform::user::ReadResourceFile(file);
    if (!entries) {
        return 0;
    }
    CurrentEntries() = std::move(*entries);
    for (const ResourceEntry& entry : CurrentEntries()) {
        CheckEntry(entry, file);
        CheckLookup(entry);
        if (IsType(entry, IconGroupType)) {
            DecodeGroup(entry);
        } else if (IsType(entry, IconType)) {
            CheckIcon(platform::user::DecodeIconImage(entry.data));
        } else if (IsType(entry, DialogType)) {
            DecodeDialog(entry);
        }
    }
    CurrentEntries().clear();
    return 0;
}
