// zipbench-list: zipbench's "list", in a program of its own because it needs
// Qt and the archive component, which the other commands do without.
#include "Commands.h"

#include <string>
#include <vector>

int main(int argc, char **argv)
{
    return qvzip::bench::runList(std::vector<std::string>(argv + 1, argv + argc));
}
