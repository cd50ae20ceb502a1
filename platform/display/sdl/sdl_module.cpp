// The SDL window as a back end, in a module of its own so that only a program that opens the
// window loads SDL and X.
#include "display/sdl/sdl_module.h"

#include "display/sdl/sdl_screen.h"

namespace platform::display {

namespace {

class SdlBackend : public DisplayBackend {
public:
    explicit SdlBackend(std::unique_ptr<SdlScreen> window) : window_(std::move(window)) {}

    bool WindowSize(int& width, int& height) const override {
        width = window_->WindowWidth();
        height = window_->WindowHeight();
        return true;
    }

    uint32_t WindowIdForTests() const override { return window_->WindowId(); }

private:
    std::unique_ptr<SdlScreen> window_;
};

std::unique_ptr<DisplayBackend> OpenSdl(ScreenPort port, int scale, std::string& error) {
    std::unique_ptr<SdlScreen> window = SdlScreen::Open(std::move(port), scale, error);
    if (window == nullptr) {
        return nullptr;
    }
    return std::make_unique<SdlBackend>(std::move(window));
}

} // namespace

} // namespace platform::display

extern "C" __attribute__((visibility("default")))
const platform::display::SdlModule ForklineSdlModule{platform::display::OpenSdl};
