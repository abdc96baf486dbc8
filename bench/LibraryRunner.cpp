/*
 * Finds one of the two libraries beside the running program, opens it and calls it through two
 * function pointers. load() must have returned an empty string before version() or exec() is
 * called, since neither checks its pointer. During exec() the library reports through onCallback,
 * which finds its object in the Caller field, adds up bytes and notes messages with a non-zero
 * code. The commands read that note through problemSeen() once exec() has returned.
 */
#include "LibraryRunner.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <unistd.h>

namespace qvzip::bench {

std::string programFolder()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return "./";
    return self.parent_path().string() + "/";
}

std::string absolutePath(const std::string &path)
{
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        return path;
    // In /tmp, "a/../b/" becomes "/tmp/b/" here and "/tmp/b" after the loop, which leaves the root
    // "/" whole.
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

LibraryRunner::LibraryRunner(Kind kind, bool verbose) : m_kind(kind), m_verbose(verbose) {}

LibraryRunner::~LibraryRunner()
{
    if (m_handle)
        ::dlclose(m_handle);
}

std::string LibraryRunner::load()
{
    const bool zip = m_kind == Kind::Zip;
    const std::string path = programFolder() + (zip ? "libzipdll.so" : "libunzdll.so");
    // RTLD_NOW resolves the library's functions at once, so an unresolved one fails here and not
    // in the middle of a run.
    m_handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle)
        return std::string("cannot load ") + path + ": " + ::dlerror();
    const char *versionName = zip ? "GetZipDllVersion" : "GetUnzDllVersion";
    const char *execName = zip ? "ZipDllExec" : "UnzDllExec";
    m_version = reinterpret_cast<int32_t (*)()>(::dlsym(m_handle, versionName));
    m_exec = reinterpret_cast<int32_t (*)(void *)>(::dlsym(m_handle, execName));
    if (!m_version)
        return path + " has no entry point " + versionName;
    if (!m_exec)
        return path + " has no entry point " + execName;
    return {};
}

int32_t LibraryRunner::version() const
{
    return m_version();
}

int32_t LibraryRunner::exec(void *request)
{
    return m_exec(request);
}

int32_t LibraryRunner::onCallback(const LibCallbackInfo *info)
{
    auto *self = static_cast<LibraryRunner *>(info->Caller);
    if (!self)
        return 0;
    switch (info->Action) {
    case QVZIP_ACTION_BYTES_DONE:
        // The wide count wins when it is set; a zero there means the count is taken from Number.
        self->m_bytes += info->WideNumber != 0 ? info->WideNumber : info->Number;
        break;
    case QVZIP_ACTION_MESSAGE: {
        // strnlen stops at the end of the field, so a text that fills it without a terminator is
        // not read past.
        const std::string text(info->Text, strnlen(info->Text, sizeof info->Text));
        if (info->ErrorCode != 0) {
            self->m_problemSeen = true;
            std::fprintf(stderr, "message %d: %s\n", info->ErrorCode, text.c_str());
        } else if (self->m_verbose) {
            std::fprintf(stderr, "message: %s\n", text.c_str());
        }
        break;
    }
    default:
        break;
    }
    return 0;
}

} // namespace qvzip::bench
