// pk17: the device from a command line.
#include <cstdio>

#include "pk17_app.h"

int main(int argc, char** argv)
{
    return pk::cli::RunPk17(std::vector<std::string>(argv + 1, argv + argc), stdout, stderr);
}
