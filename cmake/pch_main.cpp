// The executable that carries a precompiled header for the test programs or the benchmarks.
int main() { return 0; }
