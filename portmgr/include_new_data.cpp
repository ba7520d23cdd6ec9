#include "portmgr/include_new_data.h"

void include_new_data() {}
int read_price_header(const char*, SecurityTexts&) { return 0; }
