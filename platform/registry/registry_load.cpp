/*
 * Turns the registry file into a key tree and settles whether later saves may write over that
 * file. The file is read whole and then parsed; a fault at either step leads to an attempt to
 * rename it, a report on standard error and an empty tree. Whether the rename worked is handed
 * back as mayReplaceFile, so a file that had to stay in place is not overwritten afterwards.
 */
#include "registry/registry_load.h"

#include <cstdio>

#include "registry/reg_text.h"
#include "registry/registry_file.h"

namespace platform::registry {
namespace {

// Returns false when the file had to stay where it is.
bool SetAside(const std::string& path, const std::string& fault) {
    std::string problem;
    const std::optional<std::string> aside = MoveAside(path, problem);
    if (aside) {
        fprintf(stderr,
                "forkline: the registry file %s is corrupt; moved aside to %s; starting with an "
                "empty registry\n",
                path.c_str(), aside->c_str());
    } else {
        fprintf(stderr,
                "forkline: the registry file %s is corrupt; it cannot be moved aside (%s); "
                "starting with an empty registry\n",
                path.c_str(), problem.c_str());
    }
    fprintf(stderr, "forkline: the registry file's fault: %s\n", fault.c_str());
    return aside.has_value();
}

// A FIFO or a folder at the file's name, or a file far too large, is no registry file at
// all: one line says what it is.
bool SetAsideNotRegistry(const std::string& path, const std::string& kind) {
    // On failure problem holds the reason for the refused rename, while kind still says what is
    // wrong with the file itself.
    std::string problem;
    const std::optional<std::string> aside = MoveAside(path, problem);
    if (aside) {
        fprintf(stderr,
                "forkline: the registry file %s %s; moved aside to %s; starting with an empty "
                "registry\n",
                path.c_str(), kind.c_str(), aside->c_str());
    } else {
        fprintf(stderr,
                "forkline: the registry file %s %s and cannot be moved aside (%s); starting "
                "with an empty registry\n",
                path.c_str(), kind.c_str(), problem.c_str());
    }
    return aside.has_value();
}

LoadedRegistry EmptyRegistry(bool mayReplaceFile) {
    return {EmptyRoots(), mayReplaceFile};
}

} // namespace

LoadedRegistry LoadRegistry(const std::string& path) {
    std::string text;
    std::string problem;
    switch (ReadWholeFile(path, text, problem)) {
    case FileRead::Missing:
        // With no file there is nothing to lose, so the first save may create one.
        return EmptyRegistry(true);
    case FileRead::NotRegular:
    case FileRead::TooLarge:
        // Here problem is a phrase that completes the sentence, such as "is larger than a registry
        // file may be", so it is printed right after the path.
        return EmptyRegistry(SetAsideNotRegistry(path, problem));
    case FileRead::Failed:
        return EmptyRegistry(SetAside(path, problem));
    case FileRead::Read:
        break;
    }
    // Parsing fills this tree in place, so after a fault it may hold part of the file; the failure
    // path drops it and returns fresh roots.
    LoadedRegistry loaded = EmptyRegistry(true);
    if (!ReadRegText(text, loaded.roots, problem)) {
        return EmptyRegistry(SetAside(path, problem));
    }
    return loaded;
}

} // namespace platform::registry
