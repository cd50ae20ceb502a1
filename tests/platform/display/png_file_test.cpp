// Screens written as PNG decode again to the same picture.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <png.h>

#include "display/png_file.h"
#include "display/renderer.h"
#include "screen_fixtures.h"
#include "support/bounded_call.h"
#include "support/temp_folder.h"

namespace display_test {
namespace {

// Three bytes for each pixel, red first, in rows from the top without padding.
struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};

// Reads a PNG through libpng's simplified interface, which needs the struct zeroed and its version
// set before the first call. Returns false if either the header or the pixels cannot be read;
// after a failure in the second step the size is already filled in.
bool Decode(const std::string& path, Decoded& decoded) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return false;
    }
    // Set between the two read calls: it makes libpng convert to RGB whatever the file stores, and
    // PNG_IMAGE_SIZE computes the buffer size from it.
    image.format = PNG_FORMAT_RGB;
    decoded.width = static_cast<int>(image.width);
    decoded.height = static_cast<int>(image.height);
    decoded.rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, which the index arithmetic of the tests relies
    // on.
    return png_image_finish_read(&image, nullptr, decoded.rgb.data(), 0, nullptr) != 0;
}

TEST(PngFiles, DecodeToTheSameScreenInBothOrientations) {
    testing_support::TempFolder folder;
    for (Orientation orientation : {Orientation::Portrait, Orientation::Landscape}) {
        const auto layout = LayoutFor(orientation);
        const Framebuffer screen = platform::display::RenderScreen(
            ScreenWith(layout, {MainDialog(layout, orientation)}), TestSources());
        // Both orientations use the same path, so the second pass also replaces an existing
        // picture.
        const std::string path = folder.Path() + "/screen.png";
        std::string error;
        ASSERT_TRUE(platform::display::WritePng(screen, path, error)) << error;
        Decoded decoded;
        ASSERT_TRUE(Decode(path, decoded));
        EXPECT_EQ(decoded.width, layout.width);
        EXPECT_EQ(decoded.height, layout.height);
        for (int y = 0; y < decoded.height; ++y) {
            for (int x = 0; x < decoded.width; ++x) {
                const unsigned char* pixel =
                    &decoded.rgb[(static_cast<size_t>(y) * decoded.width + x) * 3];
                // Packs the bytes as the framebuffer does: 0x12, 0x34, 0x56 become 0x123456. The
                // mask drops the framebuffer's top byte, which has no counterpart in the decoded
                // RGB.
                const uint32_t rgb = (pixel[0] << 16) | (pixel[1] << 8) | pixel[2];
                ASSERT_EQ(rgb, screen.At(x, y) & 0xFFFFFF) << x << "," << y;
            }
        }
    }
}

// The message has to name the path, so that whoever asked for the picture can tell which one
// failed.
TEST(PngFiles, ReportWhyAFileCannotBeWritten) {
    const Framebuffer screen(240, 320);
    std::string error;
    EXPECT_FALSE(platform::display::WritePng(screen, "/nonexistent-folder/screen.png", error));
    EXPECT_NE(error.find("/nonexistent-folder/screen.png"), std::string::npos) << error;
}

// A picture goes to a new file that is renamed into place, so a reader never sees half of
// one; a FIFO at the path held the automation thread in open() until someone read it, and is
// now refused at once, as is a folder.
TEST(PngFiles, AreRenamedIntoPlaceAndNeverOpenAFifo) {
    testing_support::TempFolder folder;
    const Framebuffer screen(240, 320);
    const std::string path = folder.Path() + "/screen.png";
    { std::ofstream(path) << "an older picture"; }
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    std::string error;
    ASSERT_TRUE(platform::display::WritePng(screen, path, error)) << error;
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // A different inode shows that the path names a new file and not the old one rewritten. The
    // old file still exists while the new one is written, so its number cannot be reused by then.
    EXPECT_NE(after.st_ino, before.st_ino);
    Decoded decoded;
    EXPECT_TRUE(Decode(path, decoded));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        names.push_back(entry.path().filename().string());
    }
    // A single entry means that no temporary file stayed behind. The listing comes before the FIFO
    // and the folder are created, which would add names.
    EXPECT_EQ(names, std::vector<std::string>{"screen.png"});

    const std::string fifo = folder.Path() + "/fifo.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder.Path() + "/folder.png");
    const std::pair<std::string, const char*> refusals[] = {
        {fifo, "a FIFO"}, {folder.Path() + "/folder.png", "a folder"}};
    for (const auto& [path, what] : refusals) {
        // A copy for the lambdas: clang does not let them capture a structured binding.
        const std::string target = path;
        // Starts as true, so the check below passes only if the call really ran and returned
        // false.
        bool written = true;
        ASSERT_TRUE(testing_support::ReturnsWithin(
            std::chrono::seconds(20),
            [&] { written = platform::display::WritePng(screen, target, error); },
            [&] { testing_support::ReleaseFifo(target); }))
            << "writing to " << target << " blocked";
        EXPECT_FALSE(written);
        EXPECT_EQ(error, "cannot write " + target + ": it is " + what + ", not a regular file");
    }
    struct stat status {};
    // A rename onto the FIFO would have replaced it with a regular file, so the refusal must also
    // leave the path as it was.
    ASSERT_EQ(stat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

} // namespace
} // namespace display_test
