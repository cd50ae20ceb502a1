// Screens written as PNG decode again to the same picture.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <png.h>

#include "display/png_file.h"
#include "display/renderer.h"
#include "screen_fixtures.h"
#include "support/temp_folder.h"

namespace display_test {
namespace {

struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};

bool Decode(const std::string& path, Decoded& decoded) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    decoded.width = static_cast<int>(image.width);
    decoded.height = static_cast<int>(image.height);
    decoded.rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, decoded.rgb.data(), 0, nullptr) != 0;
}

TEST(PngFiles, DecodeToTheSameScreenInBothOrientations) {
    testing_support::TempFolder folder;
    for (Orientation orientation : {Orientation::Portrait, Orientation::Landscape}) {
        const auto layout = LayoutFor(orientation);
        const Framebuffer screen = platform::display::RenderScreen(
            ScreenWith(layout, {MainDialog(layout, orientation)}), TestSources());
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
                const uint32_t rgb = (pixel[0] << 16) | (pixel[1] << 8) | pixel[2];
                ASSERT_EQ(rgb, screen.At(x, y) & 0xFFFFFF) << x << "," << y;
            }
        }
    }
}

TEST(PngFiles, ReportWhyAFileCannotBeWritten) {
    const Framebuffer screen(240, 320);
    std::string error;
    EXPECT_FALSE(platform::display::WritePng(screen, "/nonexistent-folder/screen.png", error));
    EXPECT_NE(error.find("/nonexistent-folder/screen.png"), std::string::npos) << error;
}

} // namespace
} // namespace display_test
