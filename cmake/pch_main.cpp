// The executable that carries the precompiled header for the test programs.
int main() { return 0; }
