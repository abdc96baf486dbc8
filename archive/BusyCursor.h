#pragma once

namespace qvzip {

// Shows the busy cursor for its lifetime, when the program has a graphical
// application object; restores the previous cursor when it goes.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;

private:
    bool m_active = false;
};

}  // namespace qvzip
