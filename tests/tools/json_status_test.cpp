// forkline-ctl status --json and ports --json as built from a look at the dialog and the
// status board, in each state the program can be in.
#include <string>

#include <gtest/gtest.h>

#include "json_commands.h"
#include "json_text.h"

using ctl::BoardLine;
using ctl::DialogView;
using ctl::Json;

namespace {

// The main dialog as the screen shows it: input, baud rate, outputs, and the button.
DialogView MainDialog(const std::string& input, const std::string& baud, const std::string& outputs,
                      bool running) {
    DialogView view;
    view.found = true;
    view.title = "Forkline V1.30";
    // The keys are control ids. The text is the current choice and the items are the whole list,
    // joined by "|"; PortsJson gives the items as "inputs", StatusJson takes the text as the
    // input's "name".
    view.controls[1002] = {{"text", input}, {"items", "COM1: NMEA simulator|COM2: /dev/ttyUSB0"}};
    view.controls[1004] = {{"text", baud}};
    // "COM3:|COM4:" becomes two outputs in the JSON, and an empty string becomes an empty array
    // rather than an array with one empty name.
    view.controls[1006] = {{"items", outputs}};
    view.controls[1007] = {{"items", "COM0:|COM5:"}};
    // The caption is all that tells a running view from an idle one here; the button is enabled in
    // both.
    view.controls[1010] = {{"text", running ? "STOP SPLITTER" : "START SPLITTER"},
                           {"enabled", "1"}};
    return view;
}

std::vector<BoardLine> Board(const std::vector<std::string>& lines) {
    return ctl::ParseBoard(lines);
}

std::string PublishedUnderRun(const std::string& port) {
    // "COM3:" loses its colon and gives /run/user/1000/forkline/COM3. The empty answer for "COM4:"
    // stands for a port that is not published, which the JSON shows as null.
    return port == "COM4:" ? "" : "/run/user/1000/forkline/" + port.substr(0, port.size() - 1);
}

std::string Status(const DialogView& view, const std::vector<BoardLine>& board) {
    return ctl::StatusJson(4242, view, board, PublishedUnderRun).Text();
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(JsonText, StringsAreEscapedAndEmptyContainersStayOnTheirLine) {
    EXPECT_EQ(ctl::JsonQuoted("a \"b\" \\ c\n\t\x01\x7f é"), R"("a \"b\" \\ c\n\t\u0001\u007f é")");
    Json value = Json::Object();
    value.Set("list", Json::Array())
        .Set("none", Json::Null())
        .Set("count", Json::CountOrString("12"));
    // Setting "list" a second time replaces its value but keeps its first place, so it still comes
    // before "none" in the text below. "12a" is not all digits and therefore stays a string.
    value.Set("name", Json::CountOrString("12a"))
        .Set("list", Json::Array().Add(Json::Boolean(true)));
    EXPECT_EQ(value.Text(), "{\n  \"list\": [\n    true\n  ],\n  \"none\": null,\n"
                            "  \"count\": 12,\n  \"name\": \"12a\"\n}");
    EXPECT_EQ(Json::Object().Text(), "{}");
    // Nineteen digits stay quoted even though the value would fit a signed 64-bit integer, so a
    // JSON reader that holds numbers as doubles cannot round it.
    EXPECT_EQ(Json::CountOrString("1234567890123456789").Text(), "\"1234567890123456789\"");
}

// The whole object of a run with every kind of service, so its shape is the one scripts read.
TEST(StatusJson, ARunningSplitterWithItsServices) {
    // The mqtt line stands before the tcp and udp lines on purpose of the comparison below: the
    // output groups services as tcp, udp, mqtt whatever the order of the board. The board's "COM3"
    // also has to come out as "COM3:", in the form the dialog uses.
    const std::string text =
        Status(MainDialog("COM2: /dev/ttyUSB0", "4800", "COM3:|COM4:", true),
               Board({"input.COM2 device=/dev/ttyUSB0 state=open",
                      "mqtt.COM5 broker=127.0.0.1:1883 topic=boat/gps state=connecting dropped=512",
                      "tcp.COM3 listen=127.0.0.1:10110 clients=2", "udp.COM4 to=127.0.0.1:10111"}));
    // The comparison is exact, so it fixes key order, indentation and types as well: the mqtt
    // fields come out by name (broker, dropped, state, topic) rather than in board order, and the
    // counts 512 and 2 are unquoted.
    EXPECT_EQ(text, R"({
  "process": 4242,
  "dialog": "shown",
  "running": true,
  "input": {
    "name": "COM2: /dev/ttyUSB0",
    "port": "COM2:",
    "state": "open",
    "device": "/dev/ttyUSB0"
  },
  "baud": 4800,
  "outputs": [
    {
      "port": "COM3:",
      "published": "/run/user/1000/forkline/COM3"
    },
    {
      "port": "COM4:",
      "published": null
    }
  ],
  "tcp": [
    {
      "port": "COM3:",
      "clients": 2,
      "listen": "127.0.0.1:10110"
    }
  ],
  "udp": [
    {
      "port": "COM4:",
      "to": "127.0.0.1:10111"
    }
  ],
  "mqtt": [
    {
      "port": "COM5:",
      "broker": "127.0.0.1:1883",
      "dropped": 512,
      "state": "connecting",
      "topic": "boat/gps"
    }
  ],
  "message_boxes": []
})");
}

// While the dialog is shown, its button decides whether a run is up: the tcp line left on the
// board in "idle after a run" does not make it running. With the dialog hidden, the open input on
// the board decides instead. A typed "com7" keeps its spelling as the name, but its port is
// normalised to "COM7:", and its state is null because no board line tells it.
TEST(StatusJson, EachStateSaysWhetherARunIsUpAndWhatTheInputDoes) {
    const struct {
        const char* what;
        DialogView view;
        std::vector<std::string> board;
        bool running;
        // Each part is looked for anywhere in the text, so it proves that the pair is present but
        // not which object holds it.
        std::vector<std::string> parts;
    } cases[] = {
        {"idle, nothing chosen",
         MainDialog("", "", "", false),
         {},
         false,
         {R"("input": null)", R"("baud": null)", R"("outputs": [])", R"("tcp": [])"}},
        {"idle after a run",
         MainDialog("COM1: NMEA simulator", "9600", "COM3:", false),
         {"tcp.COM3 listen=127.0.0.1:10110 clients=0"},
         false,
         {R"("state": "closed")", R"("baud": 9600)", R"("clients": 0)"}},
        {"running on a typed port the board does not know",
         MainDialog("com7", "4800", "COM3:", true),
         {},
         true,
         {R"("name": "com7")", R"("port": "COM7:")", R"("state": null)"}},
        {"running, the input lost and waited for",
         MainDialog("COM2: tcp 192.0.2.7:10110", "4800", "COM3:", true),
         {R"(input.COM2 device="tcp 192.0.2.7:10110" state=waiting since=10:14:08 reason="connection refused")"},
         true,
         {R"("state": "waiting")", R"("since": "10:14:08")", R"("reason": "connection refused")",
          R"("device": "tcp 192.0.2.7:10110")"}},
        {"the dialog hidden while a run holds its input",
         [] {
             // Only hidden is set and there are no controls, so the port and state expected below
             // can come only from the board, and what only the dialog knows is null.
             DialogView view;
             view.hidden = true;
             return view;
         }(),
         {"input.COM1 device=sim state=open"},
         true,
         {R"("dialog": "hidden")", R"("name": null)", R"("port": "COM1:")", R"("state": "open")",
          R"("outputs": null)", R"("baud": null)"}},
        {"no dialog yet, no run",
         DialogView{},
         {},
         false,
         {R"("dialog": "none")", R"("input": null)"}},
    };
    for (const auto& entry : cases) {
        const std::vector<BoardLine> board = Board(entry.board);
        // RunIsUp is checked on its own as well as through the "running" field, so the two cannot
        // drift apart unnoticed.
        EXPECT_EQ(ctl::RunIsUp(entry.view, board), entry.running) << entry.what;
        const std::string text = Status(entry.view, board);
        EXPECT_TRUE(Has(text, entry.running ? R"("running": true)" : R"("running": false)"))
            << entry.what << "\n"
            << text;
        for (const std::string& part : entry.parts) {
            EXPECT_TRUE(Has(text, part)) << entry.what << ": no " << part << " in\n" << text;
        }
    }
}

TEST(StatusJson, OpenMessageBoxesAreListedTopmostFirst) {
    DialogView view = MainDialog("", "4800", "COM3:", false);
    // The first box is the topmost one, and the JSON keeps this order. The quotes in the second
    // text check that box texts are escaped.
    view.boxes = {{"Forkline", "Please, choose a serial port"}, {"Forkline", "Unable to \"open\""}};
    const std::string text = Status(view, {});
    EXPECT_TRUE(Has(text, R"("message_boxes": [
    {
      "caption": "Forkline",
      "text": "Please, choose a serial port"
    },
    {
      "caption": "Forkline",
      "text": "Unable to \"open\""
    }
  ])")) << text;
}

TEST(PortsJson, ListsWhatTheDialogOffersOrNullWhileItIsHidden) {
    // The board is empty, so "running" comes from the button's caption alone. The three lists come
    // from the items of controls 1002, 1007 and 1006, in that order.
    const std::string shown = ctl::PortsJson(7, MainDialog("", "", "COM3:|COM4:", true), {}).Text();
    EXPECT_EQ(shown, R"({
  "process": 7,
  "dialog": "shown",
  "running": true,
  "inputs": [
    "COM1: NMEA simulator",
    "COM2: /dev/ttyUSB0"
  ],
  "candidates": [
    "COM0:",
    "COM5:"
  ],
  "outputs": [
    "COM3:",
    "COM4:"
  ]
})");
    DialogView hidden;
    hidden.hidden = true;
    // A hidden dialog gives null instead of an empty array, so a script can tell "not known" from
    // "none offered". With no board line either, no run is reported.
    const std::string text = ctl::PortsJson(7, hidden, {}).Text();
    EXPECT_TRUE(Has(text, R"("inputs": null)") && Has(text, R"("running": false)")) << text;
}
