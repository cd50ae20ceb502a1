// Resources compiled from resources/test.rc and embedded in this test program, and .res
// files that are malformed.
#include <windows.h>

#include <host/user.h>

#include <cstring>

#include <gtest/gtest.h>

#include "dialog_fixture.h"

using namespace user_tests;

namespace {

// Looks up dialogs and icons in this program's resources, runs the dialogs, checks the icons'
// pixels, and offers hand-built .res bytes to HostRegisterModuleResources. A template goes from
// FindResourceW through LoadResource and LockResource to a pointer that DialogBoxIndirectParamW
// reads. The tests that run such a dialog do so on a std::thread and learn its window from the
// DialogRecord handler. ResFile writes the records and Keep holds on to their bytes, because
// resources are read from that memory after registration.
constexpr int TestDialog = 200;
constexpr int TrayIcon = 301;
constexpr int ProgramIcon = 302;

// Asks twice: the first call has no buffer and gives the number of pixels, the second fills a
// vector of that size. Pixels run row by row from the top, so (x, y) is at y * width + x, each
// with alpha in the top byte, then red, green and blue.
std::vector<uint32_t> PixelsOf(HICON icon, int& width, int& height) {
    DWORD count = HostGetIconPixels(icon, &width, &height, nullptr, 0);
    std::vector<uint32_t> pixels(count);
    HostGetIconPixels(icon, &width, &height, pixels.data(), count);
    return pixels;
}

TEST(FindResourceW, FindsTheDialogTemplateOfThisProgram) {
    HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCE(TestDialog), RT_DIALOG);
    ASSERT_NE(resource, nullptr);
    HGLOBAL loaded = LoadResource(nullptr, resource);
    ASSERT_NE(loaded, nullptr);
    auto* dialogTemplate = static_cast<const DLGTEMPLATE*>(LockResource(loaded));
    ASSERT_NE(dialogTemplate, nullptr);
    // The fixed header is followed by the title, the font and the items, so a whole template is
    // larger than the structure.
    EXPECT_GT(SizeofResource(nullptr, resource), sizeof(DLGTEMPLATE));
    EXPECT_EQ(dialogTemplate->cdit, 4);
    EXPECT_EQ(dialogTemplate->cx, 156);
    EXPECT_EQ(dialogTemplate->cy, 129);
    EXPECT_NE(dialogTemplate->style & DS_SETFONT, 0u);
    // "#200" names the same resource, and the program's instance handle the same module.
    EXPECT_EQ(FindResourceW(nullptr, u"#200", RT_DIALOG), resource);
    EXPECT_EQ(FindResourceW(GetModuleHandleW(nullptr), MAKEINTRESOURCE(TestDialog), RT_DIALOG),
              resource);
    EXPECT_NE(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCE(TrayIcon)), nullptr);
}

TEST(FindResourceW, ReportsWhatIsMissing) {
    SetLastError(0xdeadbeef);
    // Dialogs exist but 999 is not among them, so the name is reported missing. In the next case
    // there are no string resources at all, so the type is reported instead.
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCE(999), RT_DIALOG), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    SetLastError(0xdeadbeef);
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCE(TestDialog), RT_STRING), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    SetLastError(0xdeadbeef);
    EXPECT_EQ(LoadResource(nullptr, reinterpret_cast<HRSRC>(0x1234)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(DialogBoxIndirectParamW, RunsATemplateFromTheResources) {
    HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCE(TestDialog), RT_DIALOG);
    auto* dialogTemplate =
        static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(nullptr, resource)));
    DialogRecord::Instance().Reset();
    std::atomic<HWND> dialog{nullptr};
    // Captures dialog by reference and runs in the runner thread, so it is set before that thread
    // starts, and the thread is joined before the variable goes away. The atomic lets this thread
    // poll the handle meanwhile.
    DialogRecord::Instance().handler = [&](HWND window, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG) {
            dialog = window;
        }
        return message == WM_INITDIALOG;
    };
    std::thread runner(
        [&] { DialogBoxIndirectParamW(nullptr, dialogTemplate, nullptr, RecordingDialogProc, 0); });
    // The handle is stored during WM_INITDIALOG, before the dialog is shown, so visibility is
    // awaited as well.
    ASSERT_TRUE(Eventually([&] { return dialog.load() != nullptr && IsWindowVisible(dialog); }));
    HWND start = GetDlgItem(dialog, 1010);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(GetWindowLongW(start, GWL_STYLE) & BS_MULTILINE, static_cast<LONG>(BS_MULTILINE));
    // A DIALOG template stores an item's id in 16 bits, where -1 becomes 0xFFFF, and the lookup
    // with -1 still has to find it.
    HWND icon = GetDlgItem(dialog, -1);
    ASSERT_NE(icon, nullptr);
    HICON shown = reinterpret_cast<HICON>(SendMessageW(icon, STM_GETICON, 0, 0));
    // Equal handles are expected because loading the same icon twice gives one shared icon.
    EXPECT_EQ(shown, LoadIconW(nullptr, MAKEINTRESOURCE(ProgramIcon)));
    // Called from outside the dialog's thread; the join below returns only if the modal loop there
    // notices that the dialog has ended.
    EndDialog(dialog, 5);
    runner.join();
}

TEST(DialogBoxIndirectParamW, ReadsTheExtendedTemplateForm) {
    HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCE(201), RT_DIALOG);
    ASSERT_NE(resource, nullptr);
    // The cast only satisfies the parameter type. An extended template starts with a version and a
    // signature word, by which DialogBoxIndirectParamW has to tell it from the plain form.
    auto* dialogTemplate =
        static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(nullptr, resource)));
    DialogRecord::Instance().Reset();
    std::atomic<HWND> dialog{nullptr};
    DialogRecord::Instance().handler = [&](HWND window, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG) {
            dialog = window;
        }
        return message == WM_INITDIALOG;
    };
    std::thread runner(
        [&] { DialogBoxIndirectParamW(nullptr, dialogTemplate, nullptr, RecordingDialogProc, 0); });
    ASSERT_TRUE(Eventually([&] { return dialog.load() != nullptr && IsWindowVisible(dialog); }));
    // Extended items have a different field order and 32-bit ids, so finding 1006, its style and
    // the label's text shows that the items were read in that layout.
    HWND list = GetDlgItem(dialog, 1006);
    ASSERT_NE(list, nullptr);
    EXPECT_NE(GetWindowLongW(list, GWL_STYLE) & LBS_NOTIFY, 0);
    HWND label = GetDlgItem(dialog, -1);
    ASSERT_NE(label, nullptr);
    WCHAR text[16];
    GetWindowTextW(label, text, 16);
    EXPECT_EQ(std::u16string(text), u"Port");
    EndDialog(dialog, 5);
    runner.join();
}

TEST(LoadIconW, DecodesA24BitIconWithItsMaskAsTransparency) {
    HICON icon = LoadIconW(nullptr, MAKEINTRESOURCE(TrayIcon));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCE(TrayIcon)), icon) << "icons are shared";
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels = PixelsOf(icon, width, height);
    ASSERT_EQ(width, 16);
    ASSERT_EQ(height, 16);
    // A 24-bit image has no alpha of its own, so transparency comes from the icon's mask. Icon
    // images are stored bottom row first, so index 0 being the top-left corner also checks that
    // the rows were turned over.
    EXPECT_EQ(pixels[0] >> 24, 0u) << "the masked top-left corner is transparent";
    EXPECT_EQ(pixels[3 * 16 + 3] >> 24, 0u);
    // Index 4 * 16 + 4 is the pixel at (4, 4), just past the masked one at (3, 3).
    EXPECT_EQ(pixels[4 * 16 + 4], 0xFFFF0000u) << "opaque red left half";
    EXPECT_EQ(pixels[15 * 16 + 15], 0xFF0000FFu) << "opaque blue right half";
    EXPECT_TRUE(DestroyIcon(icon));
}

TEST(LoadIconW, KeepsTheAlphaOfA32BitIcon) {
    HICON icon = LoadIconW(nullptr, MAKEINTRESOURCE(ProgramIcon));
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels = PixelsOf(icon, width, height);
    ASSERT_EQ(width, 32);
    ASSERT_EQ(height, 32);
    EXPECT_EQ(pixels[0], 0xFF00FF00u);
    // Index 31 * 32 is the first pixel of the last row. Its alpha of 0x80 is kept and green stays
    // at 0xFF, so the colour is not multiplied by the alpha.
    EXPECT_EQ(pixels[31 * 32], 0x8000FF00u);
}

TEST(LoadIconW, FailsForAnIconThatIsNotThere) {
    SetLastError(0xdeadbeef);
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCE(12345)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DestroyIcon(reinterpret_cast<HICON>(0x7777)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A .res file built by hand: the empty leading record and one record per resource.
class ResFile {
public:
    // Type 0, name 0 and no data give the 32-byte record that opens a .res file.
    ResFile() { Record(0, 0, {}); }

    // Appends a 32-byte header, the data and the padding. After the two sizes, type and name are
    // each written as 0xFFFF and a number, which marks them as ordinals and not strings. The fixed
    // fields that follow bring the header to the 32 bytes it declares, so a field added here must
    // change that number too.
    ResFile& Record(WORD type, WORD name, std::vector<uint8_t> data) {
        PutDword(static_cast<DWORD>(data.size()));
        PutDword(32);
        PutWord(0xFFFF);
        PutWord(type);
        PutWord(0xFFFF);
        PutWord(name);
        PutDword(0);
        PutWord(0x1030);
        PutWord(0x0409);
        PutDword(0);
        PutDword(0);
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        // The next record must start on a 4-byte boundary, but the size field counts only the
        // data: 30 bytes after the first 64 make 94, padded to 96, with 30 still declared.
        while (bytes_.size() % 4 != 0) {
            bytes_.push_back(0);
        }
        return *this;
    }

    // Refers into the builder, so when called on a temporary the bytes must be copied within the
    // same statement, as the callers here do.
    std::vector<uint8_t>& Bytes() { return bytes_; }

private:
    void PutWord(WORD value) {
        // Low byte first, the order used in .res files; PutDword likewise writes its low word
        // first.
        bytes_.push_back(static_cast<uint8_t>(value));
        bytes_.push_back(static_cast<uint8_t>(value >> 8));
    }
    void PutDword(DWORD value) {
        PutWord(static_cast<WORD>(value));
        PutWord(static_cast<WORD>(value >> 16));
    }
    std::vector<uint8_t> bytes_;
};

// Registered resources must stay alive as long as the process.
std::vector<uint8_t>& Keep(std::vector<uint8_t> bytes) {
    static std::vector<std::vector<uint8_t>> kept;
    // When the outer vector grows, the inner ones are moved and their buffers stay where they are,
    // so registered data pointers remain valid. The returned reference does not survive such
    // growth and should be used before the next call.
    kept.push_back(std::move(bytes));
    return kept.back();
}

TEST(HostRegisterModuleResources, RefusesMalformedResourceFiles) {
    std::vector<uint8_t> good = ResFile().Record(5, 900, std::vector<uint8_t>(40, 0)).Bytes();
    // The good file has 32 + 32 + 40 = 104 bytes, so lengths 1 to 103 are tried and cuts fall in
    // both headers and in the data.
    for (size_t length = 1; length < good.size(); ++length) {
        if (length == 32) {
            continue; // the empty leading record alone is a valid, empty file
        }
        std::vector<uint8_t>& cut = Keep(std::vector<uint8_t>(good.begin(), good.begin() + length));
        EXPECT_FALSE(HostRegisterModuleResources(cut.data(), cut.data(), cut.size()))
            << "cut at " << length;
    }
    std::vector<uint8_t> hugeSize = good;
    // Bytes 32 to 35 hold the second record's data size, low byte first. 40 becomes 0x7F0000FF,
    // far beyond the 40 bytes that follow the header.
    hugeSize[32] = 0xFF;
    hugeSize[35] = 0x7F;
    std::vector<uint8_t>& kept = Keep(hugeSize);
    EXPECT_FALSE(HostRegisterModuleResources(kept.data(), kept.data(), kept.size()));
    std::vector<uint8_t> tinyHeader = good;
    // Byte 36 is the low byte of the header size. A size of 4 would not even cover the two size
    // fields, and trusting it would place the data inside the header.
    tinyHeader[36] = 4;
    std::vector<uint8_t>& keptTiny = Keep(tinyHeader);
    EXPECT_FALSE(HostRegisterModuleResources(keptTiny.data(), keptTiny.data(), keptTiny.size()));
}

TEST(DialogBoxIndirectParamW, RefusesATruncatedTemplateFromAResource) {
    // A whole template, cut short inside the first item, in an otherwise sound .res file.
    TemplateBuilder full(WS_POPUP, 0, 0, 50, 50, u"Cut");
    full.Add(ButtonAtom, WS_VISIBLE, 0, 0, 10, 10, 1, u"A long button caption");
    const auto* start = reinterpret_cast<const uint8_t*>(full.Get());
    // The caption takes 44 bytes with its terminator, so without the last 12 bytes the item's text
    // breaks off before its end.
    std::vector<uint8_t> cut(start, start + full.Bytes() - 12);
    // A second registration for this program adds to the resources it has already.
    std::vector<uint8_t>& file = Keep(ResFile().Record(5, 4321, cut).Bytes());
    // The address of a function in this program ties the resources to its module, which is why the
    // lookup with a null module finds 4321.
    ASSERT_TRUE(HostRegisterModuleResources(reinterpret_cast<const void*>(&Keep), file.data(),
                                            file.size()));
    HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCE(4321), RT_DIALOG);
    ASSERT_NE(resource, nullptr);
    auto* truncated = static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(nullptr, resource)));
    SetLastError(0xdeadbeef);
    // The call gets only a pointer and no length, so to refuse the template it has to find out
    // where the resource ends and not read past it.
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, truncated, nullptr, RecordingDialogProc, 0), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

} // namespace
