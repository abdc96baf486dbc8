#pragma once

#include <QtGlobal>

#include <chrono>

namespace qvzip::mail {

// Milliseconds on a monotonic clock; only differences mean anything.
inline quint64 NowMs()
{
    using namespace std::chrono;
    return quint64(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace qvzip::mail
