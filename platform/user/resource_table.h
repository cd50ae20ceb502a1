// The resources of every module that registered its .res at load time, and lookups in them.
#pragma once

#include <cstdint>
#include <span>

#include "user/res_reader.h"

namespace platform::user {

// The entry of a module's resource, or null (with `error` set). A null module is the
// program itself.
const ResourceEntry* FindResourceEntry(HMODULE module, const ResourceId& type,
                                       const ResourceId& name, DWORD& error);
// Whether `resource` is an HRSRC this table handed out.
const ResourceEntry* ValidResourceEntry(HRSRC resource);
// The resource data that holds `address`, or an empty span.
std::span<const uint8_t> ResourceBytesContaining(const void* address);

} // namespace platform::user
