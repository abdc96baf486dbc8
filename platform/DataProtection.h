#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace qvzip {

// Per-user data protection for stored passwords. A secret is sealed with a random key
// that belongs to the current user (a file of mode 0600 in the per-user data folder,
// created on first use) and stored as Base64 text of nonce and sealed bytes. Only the
// same user on the same machine can unseal it; tampered text does not unseal.

// Empty (with a reason in `error`) when the user's key cannot be had.
QString SealForUser(const QByteArray &secret, QString *error = nullptr);
QString SealForUser(const QString &secret, QString *error = nullptr);  // UTF-8 of the text
// nullopt for text that was not sealed with this user's key, or was altered.
std::optional<QByteArray> UnsealBytesForUser(const QString &sealed, QString *error = nullptr);
std::optional<QString> UnsealForUser(const QString &sealed, QString *error = nullptr);

// Where the key lives: "<per-user data folder>/userkey.bin".
QString UserKeyFile();

}  // namespace qvzip
