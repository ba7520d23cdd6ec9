#include "portmgr/account_list.h"

StopLossFractions& stop_loss_fractions() {
    static StopLossFractions fractions;
    return fractions;
}
void reset_stop_loss_fractions() { stop_loss_fractions() = StopLossFractions{}; }
void run_account_list() {}
int pick_account(std::span<char>, std::span<char>) { return 0; }
void save_last_account(const char*) {}
void load_last_account(std::span<char> buffer) {
    if (!buffer.empty()) buffer[0] = '\0';
}
void account_delete_files(const char*) {}
