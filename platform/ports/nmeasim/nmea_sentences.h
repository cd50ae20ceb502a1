// NMEA 0183 sentences of a GPS receiver with a fix: GGA, RMC, GSA and GSV.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ports {

struct UtcTime {
    int year = 2000; // four digits
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

struct Satellite {
    int prn = 0;
    int elevation = 0; // degrees
    int azimuth = 0;   // degrees
    int snr = 0;       // dB-Hz
};

struct Fix {
    UtcTime time;
    double latitude = 0;  // degrees, north positive
    double longitude = 0; // degrees, east positive
    double altitude = 0;  // metres above the geoid
    double speedKnots = 0;
    double courseDegrees = 0;
    std::vector<Satellite> satellites;
};

// "$" body "*" two hex digits of the XOR of the body's bytes, CR LF.
std::string FrameSentence(std::string_view body);
// The XOR of the bytes between '$' and '*', or -1 when the sentence is malformed.
int SentenceChecksum(std::string_view sentence);

std::string GgaSentence(const Fix& fix);
std::string RmcSentence(const Fix& fix);
std::string GsaSentence(const Fix& fix);
// Four satellites per sentence, as many sentences as it takes.
std::string GsvSentences(const Fix& fix);

} // namespace platform::ports
