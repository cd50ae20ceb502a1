#include "support/bounded_call.h"

#include <fcntl.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>

namespace testing_support {

bool ReturnsWithin(std::chrono::seconds limit, const std::function<void()>& call,
                   const std::function<void()>& release) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread caller([&] {
        call();
        done.set_value();
    });
    const bool returned = finished.wait_for(limit) == std::future_status::ready;
    if (!returned) {
        release();
    }
    caller.join();
    return returned;
}

void ReleaseFifo(const std::string& path) {
    // Read and write at once: both a reader and a writer waiting in open() go on.
    const int descriptor = open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (descriptor >= 0) {
        close(descriptor);
    }
}

} // namespace testing_support
