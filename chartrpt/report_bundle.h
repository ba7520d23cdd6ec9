// The report bundle settings of chartrpt: which reports the daily bundle
// prints, kept in the control file report.ctr.
#pragma once

void run_report_bundle();
