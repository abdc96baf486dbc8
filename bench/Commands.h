#pragma once

#include <string>
#include <vector>

namespace qvzip::bench {

// Each command takes the arguments after its name and returns the process's exit
// status: 0 when no message with a non-zero code arrived, 1 when one did, 2 for
// bad usage or a missing library.
int runAdd(const std::vector<std::string> &args);
int runExtract(const std::vector<std::string> &args);
int runTest(const std::vector<std::string> &args);
int runList(const std::vector<std::string> &args);
int runCeiling(const std::vector<std::string> &args);

} // namespace qvzip::bench
