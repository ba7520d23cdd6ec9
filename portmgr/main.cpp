// The portmgr program: start-up, the selected function, shut-down.
#include "portmgr/dispatch.h"

int main(int argc, char** argv) { return portmgr_main(argc, argv); }
