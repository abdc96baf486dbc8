// Built when the archive component is not part of the build: zipbench then has
// no "list" command.
#include "Commands.h"

namespace qvzip::bench {

bool listAvailable()
{
    return false;
}

int runList(const std::vector<std::string> &)
{
    return 2;
}

} // namespace qvzip::bench
