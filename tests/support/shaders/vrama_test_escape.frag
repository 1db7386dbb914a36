#version 450 core
#include "../../CMakeLists.txt"
void main() {}
