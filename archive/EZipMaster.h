#pragma once

#include "ZipMessages.h"

#include <QString>

namespace qvzip {

// Raised inside List and the copy steps of the self-extracting conversion; caught and
// reported inside the component, never thrown to its callers.
class EZipMaster {
public:
    explicit EZipMaster(int id, const QString &arg = {}, bool show = true)
        : m_id(id), m_show(show), m_text(FormatZipMessage(id, arg)) {}
    EZipMaster(int id, int arg, bool show = true) : EZipMaster(id, QString::number(arg), show) {}

    int id() const { return m_id; }
    bool show() const { return m_show; }
    const QString &text() const { return m_text; }

private:
    int m_id = 0;
    bool m_show = true;
    QString m_text;
};

}  // namespace qvzip
