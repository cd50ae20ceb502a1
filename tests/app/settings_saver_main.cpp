// One of several programs that share a device root: saves its settings ROUNDS times, the
// input port always VALUE and the baud position the round, and loads them after each save
// as a program starting beside it would. Exits 0 when every load found a whole copy (an
// input port of one of the savers), 1 otherwise, and prints the loads that did not.
#include <stdio.h>
#include <stdlib.h>

#include "app_state.h"
#include "settings_file.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: settings_saver ROUNDS VALUE OTHER-VALUE\n");
        return 2;
    }
    const int rounds = atoi(argv[1]);
    const LONG value = atoi(argv[2]);
    const LONG other = atoi(argv[3]);
    int lost = 0;
    for (int round = 0; round < rounds; ++round) {
        settings.inputPort = value;
        settings.baudIndex = round;
        SaveSettings();
        settings = Settings{};
        LoadSettings();
        if (settings.inputPort != value && settings.inputPort != other) {
            ++lost;
            printf("round %d loaded input port %d\n", round, static_cast<int>(settings.inputPort));
        }
    }
    return lost == 0 ? 0 : 1;
}
