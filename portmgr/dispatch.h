// The selection of portmgr: menu code 2 chooses the security branch, any
// other code the account branch; item 0 the list, any other item the rest.
#pragma once

#include "program/startup.h"

enum class PortmgrFunction { security_list, include_new_data, account_list, portfolio };

PortmgrFunction portmgr_selection(int menu_code, int item);

// The function of each selection; nullptr while a function is absent (the
// program then ends after start-up). Tests may substitute entries.
struct PortmgrFunctions {
    ProgramFunction security_list = nullptr;
    ProgramFunction include_new_data = nullptr;
    ProgramFunction account_list = nullptr;
    ProgramFunction portfolio = nullptr;
};
PortmgrFunctions& portmgr_functions();

// Runs the function that launch_settings() selects.
void portmgr_dispatch();

// The whole program run; returns the exit status.
int portmgr_main(int argc, const char* const* argv);
