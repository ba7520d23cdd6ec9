#include "storage/index.h"

IndexCheck index_check(const BlockFile&, const BlockFile&, int) { return {}; }
IndexCheck index_check_pair(const std::string&, int) { return {}; }
