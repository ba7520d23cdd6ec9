// The printer stream of the chart fixture's page on a printer type: for the
// tests that read printed charts back (pictures, PDF).
#pragma once

#include <cstdint>
#include <vector>

#include "chart_fixture.h"
#include "chartrpt/stock_charts.h"
#include "printer/printer.h"
#include "support/installation.h"
#include "support/screen_test.h"

// Writes SYSPARMS.IDX with the type, starts the chart program on the
// fixture's last day and prints ACME into a printer in memory.
inline std::vector<uint8_t> print_fixture_chart(Installation& installation, const char* type) {
    SysParms parms = test_system_parameters();
    parms.printer_type = type;
    installation.write_system_parameters(parms);
    EXPECT_TRUE(installation.start_program("QVT.MSG", chart_fixture_last_day(), "1NNNNNNN", "4"));
    write_chart_fixture(installation.data_dir());
    MemoryPrinter printer;
    use_memory_printer(&printer);
    run_with_keys("ACME{Enter}{Esc}", &run_stock_charts);
    reset_printer_state();
    return printer.bytes;
}
