// The broker credentials and CA that the host settings name by file: read as secrets are,
// refused with a reason that never holds the password.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "net/mqtt/mqtt_security.h"
#include "support/temp_folder.h"

namespace {

using platform::net::MqttSecurity;
using platform::net::ReadMqttSecurity;

// Has the PEM begin and end lines, which the file refused with "no PEM" lacks.
constexpr char Certificate[] = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";

class MqttSecurityFiles : public testing::Test {
protected:
    // Runs after a failed ASSERT too, so a test that stops early does not leave its settings to
    // the next one, whose folder is a different one.
    void TearDown() override {
        unsetenv("FORKLINE_MQTT_PASSWORD_FILE");
        unsetenv("FORKLINE_MQTT_CA_FILE");
    }

    // Private by default, as a password file has to be; a CA file is written with 0644. The mode
    // is set after writing, so the umask cannot narrow it.
    std::string Write(const std::string& name, const std::string& text, mode_t mode = 0600) {
        const std::string path = folder_.Path() + "/" + name;
        std::ofstream(path) << text;
        chmod(path.c_str(), mode);
        return path;
    }

    testing_support::TempFolder folder_;
};

// Relies on both variables being unset when it starts. Success with empty fields means that
// nothing was configured, so a caller has to look at the fields and not only at the result.
TEST_F(MqttSecurityFiles, NoSettingMeansNoCredentialsAndTheSystemsCas) {
    MqttSecurity security;
    std::string why;
    ASSERT_TRUE(ReadMqttSecurity(security, why)) << why;
    EXPECT_EQ(security.user, "");
    EXPECT_EQ(security.caFile, "");
}

TEST_F(MqttSecurityFiles, TheFirstLineGivesUserAndPasswordAndTheCaIsChecked) {
    // The split is at the first colon only: "boat:s3cr:et" gives the user "boat" and the password
    // "s3cr:et". The second line is not read as part of either.
    setenv("FORKLINE_MQTT_PASSWORD_FILE", Write("password", "boat:s3cr:et\nignored\n").c_str(),
           1);
    // Readable by everyone and still accepted, whereas a password file with the same mode is
    // refused in the table below.
    const std::string ca = Write("ca.pem", Certificate, 0644);
    setenv("FORKLINE_MQTT_CA_FILE", ca.c_str(), 1);
    MqttSecurity security;
    std::string why;
    ASSERT_TRUE(ReadMqttSecurity(security, why)) << why;
    EXPECT_EQ(security.user, "boat");
    EXPECT_EQ(security.password, "s3cr:et");
    EXPECT_EQ(security.caFile, ca);
}

TEST_F(MqttSecurityFiles, AFileThatCannotServeIsRefusedWithItsReason) {
    // Used for both settings. Its mode is private, so only its type can be the reason for the
    // refusal.
    const std::string fifo = folder_.Path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::string passwordFile;
        std::string caFile;
        const char* reason;
    };
    // Each row names exactly one of the two files, so the reason can come from that file alone.
    // The files are written while the table is built, before the first row is tried.
    const Case cases[] = {
        {"no colon", Write("a", "s3cret\n"), "", "USER:PASSWORD"},
        {"no user", Write("b", ":s3cret\n"), "", "USER:PASSWORD"},
        {"readable by others", Write("c", "boat:s3cret\n", 0644), "", "other users"},
        {"missing", folder_.Path() + "/none", "", "cannot read"},
        {"a FIFO, which would block", fifo, "", "not a plain file"},
        {"a CA that is missing", "", folder_.Path() + "/none", "cannot be read"},
        {"a CA that holds no certificate", "", Write("d", "s3cret\n", 0644), "no PEM"},
        {"a CA that is a FIFO", "", fifo, "not a plain file"},
    };
    for (const Case& test : cases) {
        // Both are cleared for each row, or the file of the row before would still be set and
        // could be refused in its place.
        unsetenv("FORKLINE_MQTT_PASSWORD_FILE");
        unsetenv("FORKLINE_MQTT_CA_FILE");
        if (!test.passwordFile.empty()) {
            setenv("FORKLINE_MQTT_PASSWORD_FILE", test.passwordFile.c_str(), 1);
        }
        if (!test.caFile.empty()) {
            setenv("FORKLINE_MQTT_CA_FILE", test.caFile.c_str(), 1);
        }
        MqttSecurity security;
        std::string why;
        EXPECT_FALSE(ReadMqttSecurity(security, why)) << test.what;
        EXPECT_NE(why.find(test.reason), std::string::npos) << test.what << ": " << why;
        // The reason must also name the setting at fault. An empty passwordFile means that the row
        // is about the CA.
        EXPECT_NE(why.find(test.passwordFile.empty() ? "FORKLINE_MQTT_CA_FILE"
                                                     : "FORKLINE_MQTT_PASSWORD_FILE"),
                  std::string::npos)
            << test.what << ": " << why;
        // Covers the CA rows as well: the file without a certificate holds "s3cret", so its
        // content must not be quoted either.
        EXPECT_EQ(why.find("s3cret"), std::string::npos) << test.what << ": " << why;
    }
}

} // namespace
