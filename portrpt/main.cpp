// The portrpt program: start-up, the selected function, shut-down.
#include "portrpt/dispatch.h"

int main(int argc, char** argv) { return portrpt_main(argc, argv); }
