/*
 * Several threads use the registry at once here, and the tests check that writes survive and that
 * a key can vanish under an open handle. In the first test, eight writers fill a common subtree,
 * the test waits until the host file shows each writer's final key, and the registry is then
 * reloaded from that file before the values are compared. In the second, one thread creates and
 * deletes a key while another opens and writes it. Threads are joined before the final checks, so
 * these see a settled state.
 */
#include "registry_helpers.h"

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/eventually.h"

using namespace registry_test;

TEST(RegistryThreads, ConcurrentWritersAllReachTheFile) {
    constexpr int Writers = 8;
    constexpr int KeysPerWriter = 25;
    std::vector<std::thread> writers;
    for (int writer = 0; writer < Writers; ++writer) {
        // The writer number is captured by value because the loop changes it while earlier threads
        // are still running.
        writers.emplace_back([writer] {
            for (int index = 0; index < KeysPerWriter; ++index) {
                WCHAR path[64];
                swprintf(path, 64, u"Writers\\w%d\\k%d", writer, index);
                HKEY key = CreateKey(HKEY_LOCAL_MACHINE, path);
                // The value identifies its key: writer 3 with index 7 stores 3007. The index stays
                // below 1000, so two keys never share a number and a misplaced write shows up.
                SetDword(key, u"Index", static_cast<DWORD>(writer * 1000 + index));
                // The eight threads also compete for this single value. Its final content depends
                // on timing, so it is not checked.
                SetDword(HKEY_CURRENT_USER, u"shared", static_cast<DWORD>(index));
                RegCloseKey(key);
                // Readers at the same time.
                QueryPath(HKEY_LOCAL_MACHINE, path, u"Index");
                HKEY parent = nullptr;
                if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Writers", 0, 0, &parent) == ERROR_SUCCESS) {
                    // Lists the common parent while other threads add subkeys to it. The names
                    // found depend on timing, so only the call itself is exercised.
                    SubkeyNames(parent);
                    RegCloseKey(parent);
                }
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    // The saver writes the last burst soon; then the file is loaded as it is, nothing more.
    EXPECT_TRUE(testing_support::Eventually(
        [] {
            const std::string text = ReadHostFile(RegistryFile());
            for (int writer = 0; writer < Writers; ++writer) {
                // A writer creates its keys in ascending order, so its last one, such as \w3\k24,
                // stands for the burst. The closing bracket and the value line ensure that the key
                // was written together with its Index.
                if (text.find("\\w" + std::to_string(writer) + "\\k" +
                              std::to_string(KeysPerWriter - 1) + "]\n\"Index\"") ==
                    std::string::npos) {
                    return false;
                }
            }
            return true;
        },
        std::chrono::seconds(20)));
    HostReloadRegistry();
    for (int writer = 0; writer < Writers; ++writer) {
        for (int index = 0; index < KeysPerWriter; ++index) {
            WCHAR path[64];
            swprintf(path, 64, u"Writers\\w%d\\k%d", writer, index);
            const Stored stored = QueryPath(HKEY_LOCAL_MACHINE, path, u"Index");
            // This has to stop the test on failure, since the copy below reads four bytes from the
            // result.
            ASSERT_EQ(stored.status, ERROR_SUCCESS) << writer << " " << index;
            DWORD number = 0;
            memcpy(&number, stored.bytes.data(), sizeof number);
            EXPECT_EQ(number, static_cast<DWORD>(writer * 1000 + index));
        }
    }
}

TEST(RegistryThreads, DeletingWhileOthersUseTheKey) {
    constexpr int Rounds = 200;
    std::thread deleter([] {
        for (int round = 0; round < Rounds; ++round) {
            // Creates both levels and closes the handle at once. Deleting "a" on the next line
            // must also take its child "b" with it.
            RegCloseKey(CreateKey(HKEY_LOCAL_MACHINE, u"Churn\\a\\b"));
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Churn\\a");
        }
    });
    std::thread user([] {
        for (int round = 0; round < Rounds; ++round) {
            HKEY key = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Churn\\a\\b", 0, 0, &key) == ERROR_SUCCESS) {
                const LONG status = SetDword(key, u"v", 1);
                // The key may be deleted between the open and the write, so both results are
                // correct. The handle must be closed in either case.
                EXPECT_TRUE(status == ERROR_SUCCESS || status == ERROR_KEY_DELETED) << status;
                RegCloseKey(key);
            }
        }
    });
    deleter.join();
    user.join();
    HKEY key = nullptr;
    // The deleter's last step is a delete and the other thread never creates keys, so once both
    // are joined the key must be gone. A write through a stale handle must not have revived it.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Churn\\a", 0, 0, &key), ERROR_FILE_NOT_FOUND);
}
