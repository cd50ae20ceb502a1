// What the web page's listener serves: the page, and of the browser's VNC client only its own
// code and libraries, by plain names inside its folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "display/web/web_content.h"
#include "support/temp_folder.h"

namespace {

using platform::display::web::PageText;
using platform::display::web::PlainResponse;
using platform::display::web::ResponseBytes;
using platform::display::web::ServeWebPath;
using platform::display::web::WebResponse;

// Builds a small client folder in a temporary folder, with files that may be served beside decoys
// that each break one rule. The decoys really exist, so a 404 for one of them comes from the rule
// and not from a missing file.
class ClientFolder : public testing::Test {
protected:
    void SetUp() override {
        // Each file's content is its own name after "// ", so a test can tell which file was
        // served.
        for (const char* name : {"core/rfb.js", "core/util/browser.js", "vendor/pako/lib/a.js",
                                 "app/ui.js", "core/.hidden.js", "core/readme.txt"}) {
            Write(name, std::string("// ") + name);
        }
        // A directory whose name ends in .js passes a check of the name alone; only a look at its
        // type tells it from a file.
        std::filesystem::create_directories(Client() + "/core/folder.js");
        // Client() plus "/../secret.js" lands beside the client folder. The link made next points
        // at this file, so it is refused for being a link and not for leading nowhere.
        Write("../secret.js", "// outside the client");
        std::filesystem::create_symlink(folder_.Path() + "/secret.js", Client() + "/core/link.js");
        // Nothing ever writes to this FIFO, so a plain blocking open for reading would wait
        // forever and the test would hang instead of failing.
        mkfifo((Client() + "/core/pipe.js").c_str(), 0600);
    }

    std::string Client() const { return folder_.Path() + "/client"; }

    // Creates missing parent folders first, because an ofstream does not create them and would
    // fail without a word.
    void Write(const std::string& name, const std::string& content) {
        const std::filesystem::path path = Client() + "/" + name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << content;
    }

    testing_support::TempFolder folder_;
};

TEST_F(ClientFolder, ServesThePageAndTheClientsCodeWithTheirTypes) {
    const WebResponse page = ServeWebPath("/", Client());
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
    EXPECT_EQ(page.body, PageText());
    EXPECT_NE(page.body.find("./novnc/core/rfb.js"), std::string::npos)
        << "the page loads the client from where the listener serves it";

    for (const char* path :
         {"/novnc/core/rfb.js", "/novnc/core/util/browser.js", "/novnc/vendor/pako/lib/a.js"}) {
        const WebResponse file = ServeWebPath(path, Client());
        EXPECT_EQ(file.status, 200) << path;
        EXPECT_EQ(file.contentType, "text/javascript; charset=utf-8") << path;
        // Adding 7 skips "/novnc/", so "/novnc/core/rfb.js" must have the body "// core/rfb.js".
        EXPECT_EQ(file.body, std::string("// ") + (path + 7)) << path;
    }
}

// A path names a file of the client's code, in plain names, or nothing: no way out of the
// folder, no hidden file, no link, nothing that is not a regular file, and no FIFO that
// would hold the listener in open().
TEST_F(ClientFolder, AnythingElseIsNotFound) {
    // Several of these would reach an existing file if the path were simply joined to the folder:
    // core/../../secret.js leads to the decoy outside, and core/./rfb.js to a file that is served
    // under its plain name. app/ui.js and core/readme.txt exist inside the client but are not part
    // of what may be served. In "/novnc//etc/passwd", what remains after the prefix is an absolute
    // path.
    for (const char* path :
         {"/index.html", "/novnc/", "/novnc/core/", "/novnc/app/ui.js", "/novnc/core/readme.txt",
          "/novnc/core/../../secret.js", "/novnc/core/./rfb.js", "/novnc/core//rfb.js",
          "/novnc/core/%2e%2e/rfb.js", "/novnc/core/.hidden.js", "/novnc/core/link.js",
          "/novnc/core/pipe.js", "/novnc/core/folder.js", "/novnc/core/missing.js",
          "/novnc//etc/passwd", "/novnc/core/rfb.js/", "/novnc/core\\rfb.js",
          "/novnccore/rfb.js"}) {
        EXPECT_EQ(ServeWebPath(path, Client()).status, 404) << path;
    }
}

TEST(WebResponses, CarryTheirLengthAndKeepThePageOutOfOtherSitesFrames) {
    // The response's text gets a line feed, so "Forbidden." is 10 bytes and the body 11. The last
    // 15 bytes are therefore the 4 that end the head and those 11.
    const std::string bytes = ResponseBytes(PlainResponse(403, "Forbidden."), false);
    EXPECT_EQ(bytes.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u) << bytes;
    EXPECT_NE(bytes.find("Content-Length: 11\r\n"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("X-Frame-Options: DENY\r\n"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("frame-ancestors 'none'"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.substr(bytes.size() - 15), "\r\n\r\nForbidden.\n") << bytes;

    // The second argument is true for a HEAD request. The length still counts the 11 bytes that a
    // GET would receive, though none of them are sent.
    const std::string head = ResponseBytes(PlainResponse(404, "Not found."), true);
    EXPECT_NE(head.find("Content-Length: 11\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n") << "a HEAD answer has no body";
}

} // namespace
