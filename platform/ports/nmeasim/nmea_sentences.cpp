/*
 * Turns a Fix into the text lines a GPS receiver sends. Each sentence builder joins
 * comma-separated fields into a body, and FrameSentence then adds the leading '$', the checksum
 * and the line end. A body must hold no '*', because SentenceChecksum takes the first one as the
 * end of the summed bytes. No state is kept between calls, and values from the fix are printed
 * without range checks.
 */
#include "ports/nmeasim/nmea_sentences.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace platform::ports {
namespace {

constexpr size_t SatellitesPerGsv = 4;
constexpr size_t GsaSatelliteFields = 12;

std::string Format(const char* format, auto... values) {
    char text[128];
    int length = snprintf(text, sizeof text, format, values...);
    // snprintf returns the length it wanted, not what it wrote: the clamp turns an error (-1) into
    // an empty string and a cut text into the 127 characters that fit.
    return std::string(text, static_cast<size_t>(std::clamp(length, 0, 127)));
}

std::string TimeField(const UtcTime& time) {
    return Format("%02d%02d%02d.00", time.hour, time.minute, time.second);
}

// ddmm.mmmm,N or dddmm.mmmm,E
std::string Coordinate(double degrees, int degreeDigits, char positive, char negative) {
    char hemisphere = degrees >= 0 ? positive : negative;
    double magnitude = std::fabs(degrees);
    int whole = static_cast<int>(magnitude);
    // With two degree digits, 52.3731 gives whole 52 and minutes 22.386, printed as "5222.3860,N".
    double minutes = (magnitude - whole) * 60.0;
    // Rounding may carry the minutes to 60.0000.
    if (minutes >= 59.99995) {
        minutes = 0;
        ++whole;
    }
    return Format("%0*d%07.4f,%c", degreeDigits, whole, minutes, hemisphere);
}

} // namespace

std::string FrameSentence(std::string_view body) {
    unsigned checksum = 0;
    for (char byte : body) {
        // The cast stops a negative char from sign-extending, which would print more than two hex
        // digits.
        checksum ^= static_cast<unsigned char>(byte);
    }
    return "$" + std::string(body) + Format("*%02X\r\n", checksum);
}

int SentenceChecksum(std::string_view sentence) {
    size_t star = sentence.find('*');
    if (sentence.empty() || sentence[0] != '$' || star == std::string_view::npos) {
        return -1;
    }
    unsigned checksum = 0;
    // '$' at index 0 puts the star at 1 or later, so star - 1 cannot wrap.
    for (char byte : sentence.substr(1, star - 1)) {
        checksum ^= static_cast<unsigned char>(byte);
    }
    return static_cast<int>(checksum);
}

std::string GgaSentence(const Fix& fix) {
    return FrameSentence(
        "GPGGA," + TimeField(fix.time) + "," + Coordinate(fix.latitude, 2, 'N', 'S') + "," +
        Coordinate(fix.longitude, 3, 'E', 'W') + "," +
        Format("1,%02zu,0.9,%.1f,M,46.9,M,,", fix.satellites.size(), fix.altitude));
}

std::string RmcSentence(const Fix& fix) {
    return FrameSentence("GPRMC," + TimeField(fix.time) + ",A," +
                         Coordinate(fix.latitude, 2, 'N', 'S') + "," +
                         Coordinate(fix.longitude, 3, 'E', 'W') + "," +
                         Format("%.1f,%.1f,%02d%02d%02d,,,A", fix.speedKnots, fix.courseDegrees,
                                fix.time.day, fix.time.month, fix.time.year % 100));
}

std::string GsaSentence(const Fix& fix) {
    std::string body = "GPGSA,A,3";
    for (size_t i = 0; i < GsaSatelliteFields; ++i) {
        // The field count is fixed: eight satellites leave four fields empty, and those past the
        // twelfth are left out.
        body += i < fix.satellites.size() ? Format(",%02d", fix.satellites[i].prn) : ",";
    }
    body += ",1.6,0.9,1.3";
    return FrameSentence(body);
}

std::string GsvSentences(const Fix& fix) {
    const size_t total = fix.satellites.size();
    // Rounds up, so 9 satellites need 3 sentences; with none, one sentence still goes out to
    // report a count of 00.
    const size_t sentences = std::max<size_t>(1, (total + SatellitesPerGsv - 1) / SatellitesPerGsv);
    std::string result;
    for (size_t sentence = 0; sentence < sentences; ++sentence) {
        std::string body = Format("GPGSV,%zu,%zu,%02zu", sentences, sentence + 1, total);
        for (size_t i = sentence * SatellitesPerGsv;
             i < std::min(total, (sentence + 1) * SatellitesPerGsv); ++i) {
            const Satellite& satellite = fix.satellites[i];
            body += Format(",%02d,%02d,%03d,%02d", satellite.prn, satellite.elevation,
                           satellite.azimuth, satellite.snr);
        }
        result += FrameSentence(body);
    }
    return result;
}

} // namespace platform::ports
