// forkline-ctl's reading of the program's answers: the fields of a line and the status board.
#include <string>

#include <gtest/gtest.h>

#include "answer_fields.h"
#include "kernel/status_value.h"
#include "status_board.h"

using ctl::Fields;

TEST(AnswerFields, ReadKeysPlainAndQuotedValuesAndPassOverWhatIsNoField) {
    const struct {
        const char* line;
        Fields expected;
    } cases[] = {
        {"id=10 class=BUTTON enabled=1", {{"id", "10"}, {"class", "BUTTON"}, {"enabled", "1"}}},
        {R"(title="Say \"hi\" \\ there" visible=1)",
         {{"title", R"(Say "hi" \ there)"}, {"visible", "1"}}},
        {R"(text="two\nlines\rand a\|bar")", {{"text", "two\nlines\rand a|bar"}}},
        {R"(text="" sel=-1)", {{"text", ""}, {"sel", "-1"}}},
        {R"(a="x"b=2)", {{"a", "x"}, {"b", "2"}}},
        {"stray words a-b=1 c= d=4", {{"b", "1"}, {"d", "4"}}},
        {"a==b", {{"a", "=b"}}},
        {R"(open="no close quote here=1)", {{"open", "\"no"}, {"here", "1"}}},
        {R"(tail="ends in a backslash\" x=1)", {{"tail", R"("ends)"}, {"x", "1"}}},
        {"", {}},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(ctl::ParseFields(entry.line), entry.expected) << entry.line;
    }
}

// A regular expression read these fields and overflowed the stack on an edit field of
// 20000 characters: forkline-ctl status ended with a crash.
TEST(AnswerFields, AValueOfAnyLengthIsRead) {
    const std::string plain(1 << 20, 'x');
    std::string escaped;
    for (int index = 0; index < 300000; ++index) {
        escaped += "\\\"";
    }
    const std::string line = "id=1002 text=\"" + escaped + "\" items=" + plain + " sel=0";
    const Fields fields = ctl::ParseFields(line);
    EXPECT_EQ(fields.at("text"), std::string(300000, '"'));
    EXPECT_EQ(fields.at("items"), plain);
    EXPECT_EQ(fields.at("sel"), "0");
}

TEST(StatusBoard, ALineGivesItsKindPortAndFields) {
    const struct {
        const char* line;
        const char* kind;
        const char* port;
        Fields fields;
    } cases[] = {
        {"input.COM1 device=/dev/ttyUSB0 state=open",
         "input",
         "COM1",
         {{"device", "/dev/ttyUSB0"}, {"state", "open"}}},
        {R"(input.COM2 device="tcp 192.0.2.7:10110" state=waiting since=10:14:08 reason="connection refused")",
         "input",
         "COM2",
         {{"device", "tcp 192.0.2.7:10110"},
          {"state", "waiting"},
          {"since", "10:14:08"},
          {"reason", "connection refused"}}},
        {"tcp.COM3 listen=127.0.0.1:10110 clients=2",
         "tcp",
         "COM3",
         {{"listen", "127.0.0.1:10110"}, {"clients", "2"}}},
        {"web listen=[::1]:8080", "web", "", {{"listen", "[::1]:8080"}}},
        {"udp.COM5", "udp", "COM5", {}},
    };
    for (const auto& entry : cases) {
        const ctl::BoardLine line = ctl::ParseBoardLine(entry.line);
        EXPECT_EQ(line.kind, entry.kind) << entry.line;
        EXPECT_EQ(line.port, entry.port) << entry.line;
        EXPECT_EQ(line.fields, entry.fields) << entry.line;
    }
}

// The program quotes a board value one way and forkline-ctl reads it another: every value
// must come back whole, and a plain one stays as it is for a person or grep to read.
TEST(StatusBoard, EveryValueTheBoardWritesIsReadBackWhole) {
    const struct {
        const char* value;
        bool plain;
    } cases[] = {
        {"open", true},
        {"/dev/serial/by-id/usb-GNSS_receiver-if00", true},
        {"127.0.0.1:1883", true},
        {"mqtt 127.0.0.1:1883/fleet/+/nmea", false},
        {"the broker refused the connection: Connection Refused: not authorised.", false},
        {"a \"quoted\" name", false},
        {"C:\\new\\readings\\", false}, // a backslash before n is no line feed
        {"tab\there", false},
        {"", false},
    };
    for (const auto& entry : cases) {
        const std::string written = platform::kernel::StatusValue(entry.value);
        EXPECT_EQ(written == entry.value, entry.plain) << written;
        const ctl::BoardLine line = ctl::ParseBoardLine("input.COM2 device=" + written + " x=1");
        EXPECT_EQ(line.fields, (Fields{{"device", entry.value}, {"x", "1"}})) << written;
    }
}
