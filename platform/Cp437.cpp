/*
 * Converts text between CP437 bytes and Unicode. Both directions pass ASCII through and share one
 * table for the bytes from 0x80 up, so what one writes the other reads back.
 */
#include "Cp437.h"

#include "Cp437Table.h"

#include <array>

namespace qvzip {

namespace {

constexpr const auto &kHigh = zipformat::Cp437Table::High;

}  // namespace

QString oemToUnicode(const QByteArray &oem)
{
    QString text;
    text.reserve(oem.size());
    for (const char c : oem) {
        // Plain char may be signed: without the cast byte 0x82 would be negative and pass for
        // ASCII. As 0x82 it picks entry 2.
        const auto byte = static_cast<unsigned char>(c);
        text.append(byte < 0x80 ? QChar(byte) : QChar(kHigh[byte - 0x80]));
    }
    return text;
}

QByteArray unicodeToOem(const QString &text, bool *lossless)
{
    if (lossless)
        *lossless = true;
    QByteArray oem;
    oem.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x80) {
            oem.append(static_cast<char>(u));
            continue;
        }
        int found = -1;
        for (int i = 0; i < int(kHigh.size()); ++i) {
            if (kHigh[i] == u) {
                found = i;
                break;
            }
        }
        if (found < 0) {
            if (lossless)
                *lossless = false;
            // A character outside the BMP arrives as two surrogates, so it leaves two underscores.
            oem.append('_');
        } else {
            oem.append(static_cast<char>(0x80 + found));
        }
    }
    return oem;
}

}  // namespace qvzip
