#pragma once

namespace qvzip::net {

// The FTP reply codes this program acts on, by what they mean (RFC 959, RFC 2228). A
// request that fails completes with the server's code, so these are also results of
// FtpClient's requests. The first digit alone (1xx to 5xx) is the reply's class.
namespace FtpReplyCode {

inline constexpr int CommandSuperfluous = 202;  // not implemented, not needed here (USER)
inline constexpr int SystemStatus = 211;        // the FEAT list
inline constexpr int ServiceReady = 220;        // the greeting
inline constexpr int ClosingControl = 221;      // QUIT answered
inline constexpr int LoggedIn = 230;
inline constexpr int SecurityAccepted = 234;    // AUTH TLS: the handshake follows
inline constexpr int FileActionDone = 250;      // CWD, DELE
inline constexpr int NeedPassword = 331;
inline constexpr int TransferAborted = 426;     // the data connection closed, the transfer broke off
inline constexpr int LocalError = 451;          // aborted by an error on the server
inline constexpr int InsufficientStorage = 452;
inline constexpr int FolderExists = 521;        // MKD of a folder that exists
inline constexpr int NotLoggedIn = 530;
inline constexpr int NeedAccountToStore = 532;
inline constexpr int FileUnavailable = 550;     // no such file or folder, or no access
inline constexpr int StorageExceeded = 552;
inline constexpr int NameNotAllowed = 553;

}  // namespace FtpReplyCode

}  // namespace qvzip::net
