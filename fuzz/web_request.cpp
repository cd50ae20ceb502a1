// The web page's listener on arbitrary request bytes: a head is taken only when whole and
// well formed, refusals say why in bounded, printable words, and nothing but the page and
// the browser client's own files is ever served, never a file beside the client's folder.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "display/web/http_request.h"
#include "display/web/request_rules.h"
#include "display/web/web_content.h"
#include "fuzz_check.h"
#include "fuzz_environment.h"

namespace {

namespace fs = std::filesystem;
namespace web = platform::display::web;

constexpr char Secret[] = "not for browsers";

// The client's folder, with a file of the client, one it does not serve, and a secret beside
// it that a path must never reach.
const std::string& ClientFolder() {
    static const std::string folder = [] {
        const fs::path base = fs::path(FuzzDeviceRoot()) / "web";
        fs::create_directories(base / "novnc/core");
        fs::create_directories(base / "novnc/app");
        std::ofstream(base / "novnc/core/rfb.js") << "export default 1;";
        std::ofstream(base / "novnc/app/ui.js") << Secret;
        std::ofstream(base / "secret.js") << Secret;
        std::error_code ignored;
        fs::create_symlink(base / "secret.js", base / "novnc/core/link.js", ignored);
        return (base / "novnc").string();
    }();
    return folder;
}

// Nothing that could steer a terminal or split a line; `tabs` lets HTTP's blanks through.
bool Printable(std::string_view text, bool tabs = false) {
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) < ' ' && !(tabs && c == '\t')) || c == 0x7F) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PrepareFuzzEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const size_t length = web::RequestHeadLength(bytes);
    FuzzCheck(length <= size, "the head lies inside what came");
    if (length == 0) {
        return 0;
    }
    web::HttpRequest request;
    std::string problem;
    if (!web::ParseRequestHead(bytes.substr(0, length), request, problem)) {
        FuzzCheck(!problem.empty() && Printable(problem), "a refused head says why");
        return 0;
    }
    FuzzCheck(!request.path.empty() && request.path.front() == '/', "the target is a path");
    for (const auto& [name, value] : request.fields) {
        FuzzCheck(!name.empty() && Printable(name) && Printable(value, true),
                  "fields hold no control characters");
    }
    for (const bool webSocket : {false, true}) {
        for (const bool loopbackNamesOnly : {false, true}) {
            const web::RequestVerdict verdict =
                web::CheckRequest(request, webSocket, loopbackNamesOnly);
            const std::string reason = web::DescribeVerdict(verdict, request);
            FuzzCheck(Printable(reason) && reason.size() < 400,
                      "a refusal's reason is one short printable line");
        }
    }
    const web::WebResponse response = web::ServeWebPath(request.path, ClientFolder());
    FuzzCheck(response.status == 200 || response.status == 404, "a path is served or not found");
    FuzzCheck(response.body.find(Secret) == std::string::npos,
              "nothing outside the client's code is served");
    if (response.status == 200 && request.path != "/") {
        FuzzCheck(request.path == "/novnc/core/rfb.js", "only the client's file is served");
    }
    const std::string answer = web::ResponseBytes(response, request.method == "HEAD");
    FuzzCheck(answer.rfind("HTTP/1.1 ", 0) == 0 && answer.find("\r\n\r\n") != std::string::npos,
              "the answer is a whole response");
    return 0;
}
