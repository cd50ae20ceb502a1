// The VNC display as a back end, in a module of its own so that only a program that serves
// its screen loads the VNC library.
#include "display/vnc/vnc_module.h"

#include "display/vnc/vnc_screen.h"

namespace platform::display {

namespace {

class VncBackend : public DisplayBackend {
public:
    explicit VncBackend(std::unique_ptr<VncScreen> screen) : screen_(std::move(screen)) {}

private:
    std::unique_ptr<VncScreen> screen_;
};

std::unique_ptr<DisplayBackend> OpenVnc(ScreenPort port, const VncOptions& options,
                                        std::string& error) {
    std::unique_ptr<VncScreen> screen = VncScreen::Open(std::move(port), options, error);
    if (screen == nullptr) {
        return nullptr;
    }
    return std::make_unique<VncBackend>(std::move(screen));
}

} // namespace

} // namespace platform::display

extern "C" __attribute__((visibility("default")))
const platform::display::VncModule ForklineVncModule{platform::display::OpenVnc};
