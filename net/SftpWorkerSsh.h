#pragma once

// libssh's handles of one connection, for SftpWorker's sources only.

#include "SftpWorker.h"

#include <libssh/libssh.h>
#include <libssh/sftp.h>

namespace qvzip::net {

struct SftpWorker::Ssh {
    ssh_session session = nullptr;
    sftp_session sftp = nullptr;
    int fd = -1;   // ours until libssh was given it
    ~Ssh();
};

}  // namespace qvzip::net
