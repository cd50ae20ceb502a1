// forkline-man-page TEMPLATE OUTPUT: writes a man page from its template, with the host
// settings from the one table that `forkline --help` prints. The template's comment line
// `.\" HOST SETTINGS` becomes every setting, `.\" HOST SETTING NAME` the one named; every
// other line is copied as it stands.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "boot/host_settings_help.h"

namespace {

// Table text as roff: a backslash prints as one, a hyphen as a hyphen (so that settings,
// options and paths copied from the page work), a list such as COM1=...,COM2=... may break
// after a comma, and a line cannot start a request.
std::string RoffText(const std::string& text) {
    std::string roff = text.rfind('.', 0) == 0 || text.rfind('\'', 0) == 0 ? "\\&" : "";
    for (char character : text) {
        if (character == '\\') {
            roff += "\\e";
        } else if (character == '-') {
            roff += "\\-";
        } else if (character == ',') {
            roff += ",\\:";
        } else {
            roff += character;
        }
    }
    return roff;
}

// The help prints a meaning after its setting's name; the page gives it a line of its own.
std::string AsSentence(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    }
    return text + ".";
}

void WriteSetting(const platform::HostSettingHelp& setting, std::ostream& out) {
    out << ".TP\n.B " << RoffText(setting.name) << "\n"
        << RoffText(AsSentence(setting.meaning)) << "\n.br\nDefault: " << RoffText(setting.fallback)
        << ".\n";
}

// One template line: a marker written out, or the line itself.
bool WriteLine(const std::string& line, std::ostream& out) {
    const std::string allSettings = R"(.\" HOST SETTINGS)";
    const std::string oneSetting = R"(.\" HOST SETTING )";
    if (line == allSettings) {
        for (size_t index = 0; index < platform::HostSettingsHelpCount; ++index) {
            WriteSetting(platform::HostSettingsHelp[index], out);
        }
        return true;
    }
    if (line.rfind(oneSetting, 0) == 0) {
        const std::string name = line.substr(oneSetting.size());
        for (size_t index = 0; index < platform::HostSettingsHelpCount; ++index) {
            if (name == platform::HostSettingsHelp[index].name) {
                WriteSetting(platform::HostSettingsHelp[index], out);
                return true;
            }
        }
        std::cerr << "forkline-man-page: no host setting " << name << " in the table\n";
        return false;
    }
    out << line << "\n";
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: forkline-man-page TEMPLATE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "forkline-man-page: cannot read " << argv[1] << ": " << std::strerror(errno)
                  << "\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::trunc);
    bool written = static_cast<bool>(out);
    for (std::string line; written && std::getline(in, line);) {
        written = WriteLine(line, out);
    }
    out.close();
    if (written && !out) {
        std::cerr << "forkline-man-page: cannot write " << argv[2] << "\n";
        written = false;
    }
    if (!written) {
        std::remove(argv[2]); // no half page for the build to take as made
        return 1;
    }
    return 0;
}
