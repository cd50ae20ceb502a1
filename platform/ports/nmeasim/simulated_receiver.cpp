/*
 * Simulates a vessel-like track at constant speed and course from a fixed start and renders it as
 * NMEA text. FixAt derives the whole fix from its two arguments and Burst formats it, so no state
 * builds up between calls and skipped seconds leave no gap in the movement.
 */
#include "ports/nmeasim/simulated_receiver.h"

#include <cmath>
#include <ctime>
#include <numbers>

namespace platform::ports {
namespace {

constexpr double StartLatitude = 52.3731;
constexpr double StartLongitude = 4.8922;
constexpr double SpeedKnots = 12.0;
constexpr double CourseDegrees = 62.0;
constexpr double MetresPerKnotSecond = 1852.0 / 3600.0;
constexpr double MetresPerDegreeLatitude = 111320.0;

UtcTime ToUtc(std::chrono::system_clock::time_point utc) {
    time_t seconds = std::chrono::system_clock::to_time_t(utc);
    tm broken{};
    gmtime_r(&seconds, &broken);
    // gmtime_r counts years from 1900 and months from 0, hence the offsets.
    return UtcTime{broken.tm_year + 1900, broken.tm_mon + 1, broken.tm_mday,
                   broken.tm_hour,        broken.tm_min,     broken.tm_sec};
}

double Radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

} // namespace

Fix SimulatedReceiver::FixAt(double elapsedSeconds,
                             std::chrono::system_clock::time_point utc) const {
    Fix fix;
    fix.time = ToUtc(utc);
    // 12 knots is about 6.17 m/s, so 60 s gives some 370 m: 174 m north and 327 m east.
    const double travelled = SpeedKnots * MetresPerKnotSecond * elapsedSeconds;
    const double north = travelled * std::cos(Radians(CourseDegrees));
    const double east = travelled * std::sin(Radians(CourseDegrees));
    fix.latitude = StartLatitude + north / MetresPerDegreeLatitude;
    fix.longitude =
        StartLongitude + east / (MetresPerDegreeLatitude * std::cos(Radians(fix.latitude)));
    fix.altitude = 2.0 + 0.5 * std::sin(elapsedSeconds / 30.0);
    fix.speedKnots = SpeedKnots;
    fix.courseDegrees = CourseDegrees;
    // Eight satellites crawling across the sky.
    const int drift = static_cast<int>(elapsedSeconds / 60.0);
    const int prns[] = {2, 5, 9, 12, 15, 21, 25, 29};
    for (int i = 0; i < 8; ++i) {
        Satellite satellite;
        satellite.prn = prns[i];
        satellite.elevation = 15 + (i * 9) % 70;
        // Satellites start 45 degrees apart and turn together by one degree a minute; the
        // remainder keeps azimuths from 0 to 359.
        satellite.azimuth = (i * 45 + drift) % 360;
        satellite.snr = 30 + (i * 7) % 20;
        fix.satellites.push_back(satellite);
    }
    return fix;
}

std::string SimulatedReceiver::Burst(double elapsedSeconds,
                                     std::chrono::system_clock::time_point utc) const {
    Fix fix = FixAt(elapsedSeconds, utc);
    // All sentences come from one fix, so their times and positions agree. Eight satellites make
    // two GSV sentences, five in total.
    return GgaSentence(fix) + RmcSentence(fix) + GsaSentence(fix) + GsvSentences(fix);
}

} // namespace platform::ports
