// Start-up, dispatch and shut-down are built with the foundation.
int main() { return 0; }
