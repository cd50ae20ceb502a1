// The program's dialogs 107 (About), 108 (portrait) and 109 (landscape) as in-memory
// dialog templates, the way the resource compiler lays them out.
#pragma once

#include <vector>

#include <windows.h>

namespace display_test {

// A template buffer, aligned for DLGTEMPLATE.
class DialogTemplate {
public:
    LPCDLGTEMPLATEW Get() const { return reinterpret_cast<LPCDLGTEMPLATEW>(words_.data()); }

    std::vector<WORD>& Words() { return words_; }

private:
    std::vector<WORD> words_;
};

DialogTemplate MainDialogTemplate(bool portrait);
DialogTemplate AboutDialogTemplate();

} // namespace display_test
