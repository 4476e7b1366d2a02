// The yardstick of the boot-event benchmark: a dynamically linked C++
// program that only starts and exits (the C++ runtime loaded, nothing done).
#include <string>

int main(int argc, char** argv)
{
    std::string name(argc > 0 ? argv[0] : "");
    return name.empty() ? 1 : 0;
}
