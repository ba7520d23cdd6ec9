// orbreport's exports for other programs: price lists and transactions.
#pragma once

// Whether argv[1] names an export command ("prices", "transactions").
bool is_export_command(int argc, char** argv);
// Runs it; the exit status.
int run_export(int argc, char** argv);
