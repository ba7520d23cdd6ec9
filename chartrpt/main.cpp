// The chartrpt program: start-up, the selected function, shut-down.
#include "chartrpt/dispatch.h"

int main(int argc, char** argv) { return chartrpt_main(argc, argv); }
