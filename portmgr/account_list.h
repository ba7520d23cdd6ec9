// The account list ACCLIST and the account picker.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

// The ACCLIST record; the percentages of the account last picked
// (stop_loss_fractions) live with the stop rule.
#include "portfolio/list_layouts.h"

struct ListScreen;

void run_account_list();

// Shows the picker; 1 with the code in `chosen` when an account was chosen,
// 0 on Esc or when ACCLIST does not exist. `last` is the caller's last-code
// text, filled from acctcode.dat when empty.
int pick_account(std::span<char> chosen, std::span<char> last);

// acctcode.dat in the data directory: the code and one zero byte from byte 0,
// never shortened.
void save_last_account(const char* code);
// Reads at most 10 bytes and takes the text up to the first zero byte (cut to
// the buffer); an empty text when the file does not exist.
void load_last_account(std::span<char> buffer);

// Delete: the question asked first when the account has a portfolio, else "".
std::string account_delete_question(const char* code);
// Delete: removes the account's portfolio files PFT<code>.DAT and .IDX, and
// the lists beside them (the closes PFC<code>, the income PFI<code>).
void account_delete_files(const char* code);
